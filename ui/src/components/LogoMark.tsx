/** Above this size the mark is drawn in its detailed form. */
const SIMPLE_UP_TO = 47;

/** The app's mark: a blue tile with a white upright sail. */
export function LogoMark({ size }: { size: number }) {
  const detailed = size > SIMPLE_UP_TO;
  return (
    <svg className="logo-mark" width={size} height={size} viewBox="0 0 1024 1024" aria-hidden>
      <rect x="100" y="100" width="824" height="824" rx="185" fill="#1677FF" />
      {detailed ? (
        <>
          <path d="M285 100h454a185 185 0 0 1 185 185v15H100v-15a185 185 0 0 1 185-185z" fill="#fff" opacity="0.12" />
          <path
            d="M512 250 L512 690 L330 690 Z M540 300 L700 690 L540 690 Z M300 740 H724 L660 800 H364 Z"
            fill="none"
            stroke="#fff"
            strokeWidth="40"
            strokeLinejoin="round"
            opacity="0.7"
          />
          <rect x="470" y="560" width="60" height="60" rx="10" fill="#1677FF" opacity="0.3" />
        </>
      ) : (
        <path
          d="M512 240 L512 690 L320 690 Z M548 300 L710 690 L548 690 Z M290 745 H734 L664 810 H360 Z"
          fill="none"
          stroke="#fff"
          strokeWidth="76"
          strokeLinejoin="round"
        />
      )}
    </svg>
  );
}
