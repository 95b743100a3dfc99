import "./components.css";
import type { SiteTone } from "../presentation/site";

/** A site's state as a coloured dot; the state is always also written in words beside it. */
export function StatusDot({ tone, className }: { tone: SiteTone; className?: string }) {
  const classes = ["status-dot", tone === "starting" ? "pulse" : "", className].filter(Boolean).join(" ");
  return <span className={classes} data-tone={tone} aria-hidden />;
}
