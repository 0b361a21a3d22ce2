// The peer of the search benchmark: the same search, except that every keystroke normalises the
// title, subtitle and keywords of every entry again instead of reading the texts the index
// normalised when it was built. Bundled in place of the index module for the peer page.
import {
  normaliseSearchText,
  prepareQuery,
  scoreIndexed,
  type SearchIndex,
  type SearchMatch,
  type SearchOutcome,
} from '../../src/components/search/searchIndex.ts';

export * from '../../src/components/search/searchIndex.ts';

export function searchIndex(index: SearchIndex, query: string): SearchOutcome {
  const prepared = prepareQuery(query);
  const counts = { all: 0, feature: 0, product: 0, case: 0, document: 0 };
  const matches: SearchMatch[] = [];
  for (const { entry, titleRank } of index.entries) {
    const title = normaliseSearchText(entry.title);
    const subtitle = normaliseSearchText(entry.subtitle);
    const keywords = normaliseSearchText(entry.keywords);
    const all = title + subtitle + keywords;
    const score = scoreIndexed({ entry, title, subtitle, keywords, all, titleRank }, prepared);
    if (score <= 0) continue;
    matches.push({ entry, score, titleRank });
    counts.all += 1;
    counts[entry.kind] += 1;
  }
  matches.sort((a, b) => b.score - a.score || a.titleRank - b.titleRank);
  return { matches, counts };
}
