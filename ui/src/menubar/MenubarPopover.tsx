// The tray popover: how many sites run, the sites with their quick controls,
// and the ways into the main window.

import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, type ReactNode } from "react";
import { startDaemonAction } from "../actions/daemon-actions";
import { SiteActions, useMenuOpenMark, type DialogRequest } from "../actions/SiteActions";
import { commands, type Site } from "../bindings/generated";
import { connectionQuery, sitesQuery } from "../cache/keys";
import { bindHotkey, hotkeyLabel, type HotkeyName } from "../components/hotkeys";
import { LogoMark } from "../components/LogoMark";
import { StatusDot } from "../components/StatusDot";
import { groupSites, siteName, siteTone, statusLine } from "../presentation/site";
import { targetPort } from "../presentation/target";
import { fitWindowToContent } from "./fit-window";
import "./menubar.css";

/** Asks the main window to open a site's dialog. */
export function openInMainWindow(request: DialogRequest): void {
  const query = new URLSearchParams({ dialog: request.kind, id: request.id });
  if (request.kind === "detail" && request.edit) query.set("edit", "true");
  void commands.showMainWindow(`/?${query.toString()}`);
}

const createTunnel = () => void commands.showMainWindow("/?dialog=create");
const openWindow = () => void commands.showMainWindow(null);
const openSettings = () => void commands.showMainWindow("/?dialog=settings");
const quit = () => void commands.quitApp();

export function MenubarPopover() {
  const client = useQueryClient();
  const frame = useRef<HTMLDivElement>(null);
  const down = useQuery(connectionQuery()).data?.state === "down";
  const sites = useQuery(sitesQuery()).data ?? [];
  const running = sites.filter((site) => site.status === "running").length;
  bindHotkey("create", createTunnel);
  bindHotkey("openWindow", openWindow);
  bindHotkey("settings", openSettings);
  bindHotkey("quit", quit);
  useEffect(() => fitWindowToContent(frame.current), []);
  return (
    <main data-route="menubar" className="popover-frame" ref={frame}>
      <header className="popover-header">
        <LogoMark size={18} />
        <span>Varlo</span>
        <span className="popover-count">{down ? "not running" : `${running} running`}</span>
      </header>
      <div className="popover-list">
        {down ? (
          <PopoverMenuButton className="popover-link" onClick={() => startDaemonAction(client)}>
            Start Varlo again
          </PopoverMenuButton>
        ) : (
          <>
            {sites.length === 0 ? <p className="popover-empty">No tunnels yet.</p> : null}
            {groupSites(sites).map((group) => (
              <section key={group.id} aria-labelledby={`menubar-${group.id}`}>
                <h2 id={`menubar-${group.id}`} className="popover-group">
                  {group.title}
                </h2>
                {group.sites.map((site) => (
                  <PopoverRow key={site.id} site={site} />
                ))}
              </section>
            ))}
          </>
        )}
      </div>
      <hr className="popover-separator" />
      <PopoverMenuButton className="popover-link" onClick={createTunnel}>
        Create tunnel… <Kbd name="create" />
      </PopoverMenuButton>
      <PopoverMenuButton onClick={openWindow}>
        Open window <Kbd name="openWindow" />
      </PopoverMenuButton>
      <PopoverMenuButton onClick={openSettings}>
        Settings… <Kbd name="settings" />
      </PopoverMenuButton>
      <hr className="popover-separator" />
      <PopoverMenuButton onClick={quit}>
        Quit <Kbd name="quit" />
      </PopoverMenuButton>
    </main>
  );
}

export function PopoverRow({ site }: { site: Site }) {
  const tone = siteTone(site);
  const name = siteName(site);
  const { mark, onMenuOpenChange } = useMenuOpenMark();
  return (
    <div className="popover-row" data-site={site.id} {...mark}>
      <StatusDot tone={tone} className="popover-dot" />
      <div className="popover-row-text">
        <span className="popover-row-name" title={name}>
          {name}
        </span>
        <span className="popover-row-detail" data-tone={tone}>
          {tone === "warn" ? statusLine(site) : `→ :${targetPort(site.target)}`}
        </span>
      </div>
      <SiteActions site={site} compact onShow={openInMainWindow} onMenuOpenChange={onMenuOpenChange} />
    </div>
  );
}

export function PopoverMenuButton({
  onClick,
  className,
  children,
}: {
  onClick: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button type="button" className={["popover-button", className].filter(Boolean).join(" ")} onClick={onClick}>
      {children}
    </button>
  );
}

export function Kbd({ name }: { name: HotkeyName }) {
  return (
    <kbd data-slot="kbd" className="kbd" aria-hidden>
      {hotkeyLabel(name)}
    </kbd>
  );
}
