// Order statistics shared by the benchmarks: medians and spread of repeated measurements, and
// ratios of alternated pairs (each pair measured back to back, so a slow phase of the shared
// machine falls on both sides of one ratio).

/** The value at quantile q (0..1) of sorted values, by linear interpolation. */
export function quantile(sorted, q) {
  if (sorted.length === 0) throw new Error('no values');
  const position = (sorted.length - 1) * q;
  const below = Math.floor(position);
  const above = Math.ceil(position);
  return sorted[below] + (sorted[above] - sorted[below]) * (position - below);
}

/** Median, quartiles and extremes. */
export function summarize(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return {
    median: quantile(sorted, 0.5),
    min: sorted[0],
    q1: quantile(sorted, 0.25),
    q3: quantile(sorted, 0.75),
    max: sorted.at(-1),
  };
}

/** The summary of a[i] / b[i] over pairs measured together. */
export function pairRatios(a, b) {
  if (a.length !== b.length) throw new Error('pairs of unequal length');
  return summarize(a.map((value, i) => value / b[i]));
}

/** "median (min-max, IQR q1-q3)" with the given decimals. */
export function formatSummary(stats, digits = 0, unit = '') {
  const f = (value) => value.toFixed(digits);
  const u = unit ? ` ${unit}` : '';
  return `${f(stats.median)}${u} (${f(stats.min)}-${f(stats.max)}, IQR ${f(stats.q1)}-${f(stats.q3)})`;
}
