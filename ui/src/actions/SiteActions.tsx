// The controls of one site row: copy, open, the site's menu and its switch.
// Everything is derived from the cached site each time they are drawn.

import { Copy, Ellipsis, SquareArrowOutUpRight } from "lucide-react";
import { useState } from "react";
import type { Site } from "../bindings/generated";
import { Button, buttonClass } from "../components/Button";
import { Menu, MenuItem, MenuPopup, MenuSeparator, MenuTrigger } from "../components/Menu";
import { copyText, openUrl, reportError } from "../components/shell";
import { Switch } from "../components/Switch";
import { siteName, siteUrl } from "../presentation/site";
import { restartSite, useSiteMutations } from "./site-actions";
import "./site-actions.css";

/** What a site control asks its screen to show. */
export interface DialogRequest {
  kind: "detail" | "qr" | "delete";
  id: string;
  edit?: true;
}

export interface SiteActionsProps {
  site: Site;
  onShow: (request: DialogRequest) => void;
  compact?: boolean;
  /** Told when the site's menu opens and closes, so the row can keep its open-menu look. */
  onMenuOpenChange?: (open: boolean) => void;
}

export function SiteActions({ site, onShow, compact = false, onMenuOpenChange }: SiteActionsProps) {
  const mutations = useSiteMutations(site.id);
  const name = siteName(site);
  const url = siteUrl(site);
  const linkButton = compact ? { variant: "quiet" as const, className: "site-action-compact" } : { variant: "ghost" as const };
  return (
    <>
      <Button
        {...linkButton}
        size="icon"
        aria-label={`Copy URL of ${name}`}
        disabled={!url}
        onClick={() => url && void copyText(url)}
      >
        <Copy aria-hidden />
      </Button>
      <Button
        {...linkButton}
        size="icon"
        aria-label={`Open ${name} in browser`}
        disabled={!url}
        onClick={() => url && openUrl(url).catch(reportError)}
      >
        <SquareArrowOutUpRight aria-hidden />
      </Button>
      <SiteMenu
        site={site}
        onShow={onShow}
        triggerClassName={compact ? "site-action-compact" : undefined}
        onOpenChange={onMenuOpenChange}
      />
      <Switch
        className={compact ? "site-switch-compact" : "site-switch"}
        size={compact ? "sm" : "default"}
        checked={site.enabled}
        label={`${name} on`}
        onCheckedChange={(on) => (on ? mutations.start.mutate() : mutations.stop.mutate())}
      />
    </>
  );
}

export interface SiteMenuProps {
  site: Site;
  onShow: (request: DialogRequest) => void;
  triggerClassName?: string;
  onOpenChange?: (open: boolean) => void;
}

export function SiteMenu({ site, onShow, triggerClassName, onOpenChange }: SiteMenuProps) {
  const mutations = useSiteMutations(site.id);
  const { id } = site;
  return (
    <Menu onOpenChange={onOpenChange}>
      <MenuTrigger className={buttonClass("ghost", "icon", triggerClassName)} aria-label={`More for ${siteName(site)}`}>
        <Ellipsis aria-hidden />
      </MenuTrigger>
      <MenuPopup>
        <MenuItem onSelect={() => onShow({ kind: "detail", id })}>Show details</MenuItem>
        <MenuItem disabled={!siteUrl(site)} onSelect={() => onShow({ kind: "qr", id })}>
          Show QR code
        </MenuItem>
        <MenuItem disabled={!site.enabled} onSelect={() => restartSite(mutations)}>
          Restart
        </MenuItem>
        <MenuItem onSelect={() => onShow({ kind: "detail", id, edit: true })}>Edit…</MenuItem>
        <MenuSeparator />
        <MenuItem tone="danger" onSelect={() => onShow({ kind: "delete", id })}>
          Delete…
        </MenuItem>
      </MenuPopup>
    </Menu>
  );
}

/**
 * The open state of a row's site menu, as the attribute the style sheet gives the open-menu look: the web view has no
 * selector for "contains an open popup", so the row carries it.
 */
export function useMenuOpenMark() {
  const [open, setOpen] = useState(false);
  return { mark: { "data-popup-within": open ? "" : undefined }, onMenuOpenChange: setOpen };
}
