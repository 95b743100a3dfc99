// A site's recent log lines, kept current by following its log while the
// dialog is shown and the daemon connected.

import { useQuery } from "@tanstack/react-query";
import { ChevronDown, ChevronRight } from "lucide-react";
import { useEffect, useState } from "react";
import { commands, type LogLine } from "../bindings/generated";
import { connectionQuery, logsQuery } from "../cache/keys";
import { clockTime } from "../presentation/time";

/**
 * Follows a site's log; answers the function that stops following. A handle
 * that arrives after the stop is let go at once.
 */
export function followLog(source: string): () => void {
  let stopped = false;
  let handle: number | undefined;
  commands.logsFollow({ source }).then(
    (answer) => {
      // An error answer is ignored: the lines already fetched stay.
      if (answer.status !== "ok") return;
      if (stopped) void commands.logsUnfollow(answer.data);
      else handle = answer.data;
    },
    () => {},
  );
  return () => {
    stopped = true;
    if (handle !== undefined) void commands.logsUnfollow(handle);
    handle = undefined;
  };
}

/** The lines to show for a site: fetched and followed only while the daemon is connected. */
export function followSiteLogs(id: string): LogLine[] {
  const connection = useQuery(connectionQuery()).data;
  const connected = connection?.state === "connected";
  const lines = useQuery({ ...logsQuery(id), enabled: connected }).data;
  // A new connection is a new follow: the connection object changes with every report.
  useEffect(() => (connected ? followLog(id) : undefined), [id, connected, connection]);
  return lines ?? [];
}

export function ActivityLog({ id }: { id: string }) {
  const lines = followSiteLogs(id);
  const [expanded, setExpanded] = useState(true);
  const Chevron = expanded ? ChevronDown : ChevronRight;
  return (
    <div className="activity">
      <button type="button" className="activity-toggle" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
        Activity
        <Chevron aria-hidden />
      </button>
      {expanded ? (
        // Focusable, so its lines can be scrolled from the keyboard.
        <div role="log" aria-label="Activity" className="activity-log selectable" tabIndex={0}>
          {lines.length === 0 ? (
            <span className="activity-empty">Nothing yet.</span>
          ) : (
            lines.map((line, index) => (
              <div key={index} className="activity-line" data-level={line.level}>
                {clockTime(line.at)} {line.message}
              </div>
            ))
          )}
        </div>
      ) : null}
    </div>
  );
}
