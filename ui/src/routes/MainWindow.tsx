// The main window's screen: for now the site list with each site's controls.
import { useQuery } from "@tanstack/react-query";
import { SiteActions } from "../actions/SiteActions";
import { sitesQuery } from "../cache/keys";
import { StatusDot } from "../components/StatusDot";
import { siteName, siteTone, statusLabel } from "../presentation/site";

export default function MainWindow() {
  const sites = useQuery(sitesQuery());
  return (
    <main data-route="main">
      <ul>
        {(sites.data ?? []).map((site) => (
          <li key={site.id} data-site={site.id} className="row">
            <StatusDot tone={siteTone(site)} />
            <span>{siteName(site)}</span>
            <span>{statusLabel(site.status)}</span>
            <SiteActions site={site} onShow={() => {}} />
          </li>
        ))}
      </ul>
    </main>
  );
}
