/** An outline boat on a wavy water line, for lists with nothing in them. */
export function EmptyStatePicture({ size }: { size: number }) {
  return (
    <svg
      className="empty-state-picture"
      width={size}
      height={size}
      viewBox="0 0 18 18"
      fill="none"
      strokeWidth="0.8"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
    >
      <path d="M9 2.5 L12.5 11 H5.5 Z M9 2.5 V11" stroke="var(--stopped)" />
      <path d="M2 13.5 q1.75 -1.2 3.5 0 t3.5 0 t3.5 0 t3.5 0" stroke="var(--link)" />
    </svg>
  );
}
