/** The brand logo labelled "VELMO 维尔墨": the full mark, or the application icon when compact. */
export function BrandMark({
  compact = false,
  tone = 'light',
}: {
  compact?: boolean;
  tone?: 'light' | 'dark';
}) {
  const form = compact ? 'compact' : 'full';
  return (
    <span
      className={`brand-mark brand-mark--${form} brand-mark--${tone}`}
      role="img"
      aria-label="VELMO 维尔墨"
    >
      <img
        src={compact ? '/assets/brand/velmo-icon.png' : '/assets/brand/velmo-logo.png'}
        alt=""
        draggable={false}
      />
    </span>
  );
}
