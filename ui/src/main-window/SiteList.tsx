// The sites in their groups, one card per group, with a row per site.

import { useEffect, useState } from "react";
import { SiteActions, useMenuOpenMark } from "../actions/SiteActions";
import type { Site } from "../bindings/generated";
import { StatusDot } from "../components/StatusDot";
import { openDialog } from "../dialogs/dialog-store";
import { groupSites, siteName, siteTone, statusLine, withoutHttp } from "../presentation/site";

/** The list draws itself again this often, so the relative start times stay current. */
export const LIST_REFRESH_MS = 60_000;

/** Marked on the page's performance timeline when the list first shows rows; the start-up benchmark reads it. */
export const SITES_SHOWN_MARK = "varlo-sites-shown";

function markSitesShown() {
  if (performance.getEntriesByName(SITES_SHOWN_MARK, "mark").length === 0) performance.mark(SITES_SHOWN_MARK);
}

export function SiteList({ sites }: { sites: readonly Site[] }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), LIST_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  const shown = sites.length > 0;
  useEffect(() => {
    if (shown) markSitesShown();
  }, [shown]);
  return (
    <div className="site-list">
      {groupSites(sites).map((group) => (
        <section key={group.id} className="site-group" aria-labelledby={`group-${group.id}`}>
          <h2 id={`group-${group.id}`} className="site-group-heading">
            <span className="site-group-title">{group.title}</span>{" "}
            <span className="site-group-subtitle">{group.subtitle}</span>
          </h2>
          <div className="site-card">
            {group.sites.map((site) => (
              <SiteRow key={site.id} site={site} now={now} />
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}

export function SiteRow({ site, now = Date.now() }: { site: Site; now?: number }) {
  const tone = siteTone(site);
  const target = withoutHttp(site.target);
  const { mark, onMenuOpenChange } = useMenuOpenMark();
  return (
    <div className="row site-row" data-site={site.id} {...mark}>
      <StatusDot tone={tone} />
      <button type="button" className="site-row-open" onClick={() => openDialog({ kind: "detail", id: site.id })}>
        <span className="site-row-name">{siteName(site)}</span>
        <span className="site-row-status" data-tone={tone}>
          {statusLine(site, now)}
        </span>
      </button>
      <span className="site-row-target" title={site.target}>
        → {target}
      </span>
      <div className="site-row-actions">
        <SiteActions site={site} onShow={openDialog} onMenuOpenChange={onMenuOpenChange} />
      </div>
    </div>
  );
}
