import { KeyRound, Plus, Settings } from "lucide-react";
import { Button } from "../components/Button";
import { dragWindow } from "../components/drag-window";
import { isMacPlatform } from "../components/hotkeys";
import { LogoMark } from "../components/LogoMark";
import { openDialog } from "../dialogs/dialog-store";

/** The window's title bar: the brand (a drag region, as the bar is) and the main buttons. */
export function MainHeader({ showCreate }: { showCreate: boolean }) {
  return (
    <header className="main-header" data-drag-region onMouseDown={dragWindow}>
      <div className="main-brand" data-drag-region data-mac={isMacPlatform() ? "" : undefined}>
        <LogoMark size={20} />
        <span className="main-brand-name">Varlo</span>
      </div>
      <div className="main-header-actions">
        <Button onClick={() => openDialog({ kind: "keys" })}>
          <KeyRound aria-hidden />
          API keys
        </Button>
        <Button size="icon-md" aria-label="Settings" onClick={() => openDialog({ kind: "settings" })}>
          <Settings aria-hidden />
        </Button>
        {showCreate ? (
          <Button variant="primary" onClick={() => openDialog({ kind: "create" })}>
            <Plus aria-hidden />
            Create tunnel
          </Button>
        ) : null}
      </div>
    </header>
  );
}
