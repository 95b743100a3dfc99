import { useQuery } from "@tanstack/react-query";
import type { Site } from "../bindings/generated";
import { sitesQuery } from "../cache/keys";

/** The cached site with this id, looked up on every render; whether the list has loaded. */
export function useSite(id: string): { site?: Site; loaded: boolean } {
  const sites = useQuery(sitesQuery());
  return { site: sites.data?.find((entry) => entry.id === id), loaded: sites.isSuccess };
}
