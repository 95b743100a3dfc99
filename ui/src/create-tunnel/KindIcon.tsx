// The three kinds' pictures: a screen on a stand, a lightning bolt, a globe.

import type { SiteKind } from "../bindings/generated";

const TINTS: Record<SiteKind, string> = { local: "var(--teal)", quick: "var(--warning)", domain: "var(--link)" };

export function KindIcon({ kind, tinted = false, size }: { kind: SiteKind; tinted?: boolean; size: number }) {
  const stroke = tinted ? TINTS[kind] : "var(--body)";
  return (
    <svg
      className="kind-icon"
      width={size}
      height={size}
      viewBox="0 0 40 40"
      fill="none"
      stroke={stroke}
      strokeWidth={tinted ? 2.4 : 1.4}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
    >
      {kind === "local" ? (
        <>
          <rect x="6" y="8" width="28" height="19" rx="2.5" />
          <path d="M20 27v5M13 32h14" />
          {tinted ? null : <path d="M11 14h12M11 19h8" />}
        </>
      ) : kind === "quick" ? (
        <path d="M22 5 9 22h10l-2 13 14-18H21l1-12Z" />
      ) : (
        <>
          <circle cx="20" cy="20" r="14" />
          <path d="M6 20h28M20 6c4 4 6 9 6 14s-2 10-6 14c-4-4-6-9-6-14s2-10 6-14Z" />
        </>
      )}
    </svg>
  );
}
