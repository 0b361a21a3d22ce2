/** The brand logo with its name as alternative text. */
export function BrandMark({ className = 'brand-mark' }: { className?: string }) {
  return (
    <img
      className={className}
      src="/assets/brand/velmo-logo.png"
      alt="VELMO 维尔墨"
      draggable={false}
    />
  );
}
