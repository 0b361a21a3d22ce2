/**
 * The smart showroom's rules over the gallery catalog and the showroom policy: shown titles, the
 * visible top categories, the category tree with its stable orders (computed once per catalog),
 * the effective selection, breadcrumbs and category search. Every walk through the tree is
 * bounded, so even a cycle that slipped past the catalog's checks cannot hang the page.
 */
import type { ShowroomPolicy } from '../../content/managedContent';
import type {
  CaseGalleryCatalog,
  CaseGalleryCategory,
  CaseGalleryItem,
} from '../../services/remoteCatalog';

export interface ShowroomTopCategory {
  readonly category: CaseGalleryCategory;
  readonly displayTitle: string;
}

export type TitleAliases = ReadonlyMap<string, string>;

export const normalizedShowroomTitle = (title: string) => title.replace(/\s/gu, '');

export function normalizedTitleAliases(aliases: Readonly<Record<string, string>>): TitleAliases {
  return new Map(
    Object.entries(aliases).map(([key, value]) => [normalizedShowroomTitle(key), value]),
  );
}

/** A title or path segment as shown: normalised, then its alias when there is one. */
export function aliasedTitle(title: string, aliases: TitleAliases): string {
  const normalized = normalizedShowroomTitle(title);
  return aliases.get(normalized) ?? normalized;
}

/** The entry title when it is not blank, else the category's own title, aliased. */
export function resolvedShowroomTitle(
  category: Pick<CaseGalleryCategory, 'title'>,
  entryTitle: string | undefined,
  aliases: TitleAliases,
): string {
  const candidate =
    entryTitle !== undefined && entryTitle.trim() !== '' ? entryTitle : category.title;
  return aliasedTitle(candidate, aliases);
}

/** The policy's entries that name a child of the root, by `sourceOrder` then policy position. */
export function resolveVisibleShowroomTopCategories(
  catalog: CaseGalleryCatalog,
  policy: ShowroomPolicy,
): ShowroomTopCategory[] {
  const aliases = normalizedTitleAliases(policy.titleAliases);
  const rootChildren = new Map(
    catalog.categories
      .filter((category) => category.parentId === catalog.rootCategoryId)
      .map((category) => [category.id, category]),
  );
  const entries = policy.visibleTopCategories
    .map((entry, position) => ({ entry, position }))
    .sort((a, b) => a.entry.sourceOrder - b.entry.sourceOrder || a.position - b.position);
  const tops: ShowroomTopCategory[] = [];
  for (const { entry } of entries) {
    const category = rootChildren.get(entry.id);
    if (category === undefined) continue;
    tops.push({ category, displayTitle: resolvedShowroomTitle(category, entry.title, aliases) });
  }
  return tops;
}

/** Categories by `sortOrder`, then `sourceOrder`, then catalog position. */
export function stableShowroomCategories(
  categories: readonly CaseGalleryCategory[],
  positions: ReadonlyMap<string, number>,
): CaseGalleryCategory[] {
  const position = (category: CaseGalleryCategory) => positions.get(category.id) ?? 0;
  return [...categories].sort(
    (a, b) =>
      a.sortOrder - b.sortOrder || a.sourceOrder - b.sourceOrder || position(a) - position(b),
  );
}

/** Items by `sortOrder`, then `sourceOrder`, then catalog position. */
export function stableShowroomItems(items: readonly CaseGalleryItem[]): CaseGalleryItem[] {
  const order = items.map((item, position) => ({ item, position }));
  order.sort(
    (a, b) =>
      a.item.sortOrder - b.item.sortOrder ||
      a.item.sourceOrder - b.item.sourceOrder ||
      a.position - b.position,
  );
  return order.map(({ item }) => item);
}

// ---- the tree -----------------------------------------------------------------------------

/** How many item lists of categories one tree keeps (a category switch reuses them). */
const ITEM_LISTS_KEPT = 64;

export interface ShowroomTree {
  readonly catalog: CaseGalleryCatalog;
  category(id: string): CaseGalleryCategory | undefined;
  children(id: string): readonly CaseGalleryCategory[];
  /** The category and everything below it. */
  descendants(id: string): ReadonlySet<string>;
  /** The items of the category and below, in stable order. */
  items(id: string): readonly CaseGalleryItem[];
  /** From the category up to `stopId` (included) or a category without parent, top-down. */
  lineage(id: string, stopId: string): readonly CaseGalleryCategory[];
}

function buildTree(catalog: CaseGalleryCatalog): ShowroomTree {
  const byId = new Map<string, CaseGalleryCategory>();
  const positions = new Map<string, number>();
  catalog.categories.forEach((category, position) => {
    byId.set(category.id, category);
    positions.set(category.id, position);
  });
  const grouped = new Map<string, CaseGalleryCategory[]>();
  for (const category of catalog.categories) {
    if (category.parentId === null) continue;
    const siblings = grouped.get(category.parentId);
    if (siblings === undefined) grouped.set(category.parentId, [category]);
    else siblings.push(category);
  }
  const children = new Map<string, readonly CaseGalleryCategory[]>();
  for (const [parent, list] of grouped)
    children.set(parent, stableShowroomCategories(list, positions));

  // The items in stable order once; each category keeps the positions of its own items there.
  const ranked = stableShowroomItems(catalog.items);
  const ranksByCategory = new Map<string, number[]>();
  ranked.forEach((item, rank) => {
    const ranks = ranksByCategory.get(item.categoryId);
    if (ranks === undefined) ranksByCategory.set(item.categoryId, [rank]);
    else ranks.push(rank);
  });

  const descendantSets = new Map<string, ReadonlySet<string>>();
  const descendants = (id: string): ReadonlySet<string> => {
    const known = descendantSets.get(id);
    if (known !== undefined) return known;
    const found = new Set<string>([id]);
    const pending = [id];
    // The set doubles as the visited mark: a cycle ends the walk instead of looping.
    while (pending.length > 0) {
      for (const child of children.get(pending.pop()!) ?? []) {
        if (found.has(child.id)) continue;
        found.add(child.id);
        pending.push(child.id);
      }
    }
    descendantSets.set(id, found);
    return found;
  };

  const itemLists = new Map<string, readonly CaseGalleryItem[]>();
  const items = (id: string): readonly CaseGalleryItem[] => {
    const known = itemLists.get(id);
    if (known !== undefined) {
      itemLists.delete(id);
      itemLists.set(id, known);
      return known;
    }
    // The branch's positions, sorted as numbers, give its items in stable order.
    const positions: number[] = [];
    for (const categoryId of descendants(id)) {
      for (const rank of ranksByCategory.get(categoryId) ?? []) positions.push(rank);
    }
    const ordered = Int32Array.from(positions).sort();
    const collected = Array.from(ordered, (rank) => ranked[rank]);
    itemLists.set(id, collected);
    if (itemLists.size > ITEM_LISTS_KEPT) itemLists.delete(itemLists.keys().next().value as string);
    return collected;
  };

  const lineage = (id: string, stopId: string): readonly CaseGalleryCategory[] => {
    const upward: CaseGalleryCategory[] = [];
    const seen = new Set<string>();
    for (let current = byId.get(id); current !== undefined && !seen.has(current.id);) {
      seen.add(current.id);
      upward.push(current);
      if (current.id === stopId || current.parentId === null) break;
      current = byId.get(current.parentId);
    }
    return upward.reverse();
  };

  return {
    catalog,
    category: (id) => byId.get(id),
    children: (id) => children.get(id) ?? [],
    descendants,
    items,
    lineage,
  };
}

const trees = new WeakMap<CaseGalleryCatalog, ShowroomTree>();

/** The tree of a catalog, built once per catalog object. */
export function showroomTree(catalog: CaseGalleryCatalog): ShowroomTree {
  let tree = trees.get(catalog);
  if (tree === undefined) {
    tree = buildTree(catalog);
    trees.set(catalog, tree);
  }
  return tree;
}

// ---- selection ----------------------------------------------------------------------------

export interface StoredShowroomSelection {
  readonly top: string;
  readonly category: string;
  readonly item: string | null;
}

export interface EffectiveShowroomSelection {
  readonly top: ShowroomTopCategory | null;
  readonly categoryId: string | null;
  readonly items: readonly CaseGalleryItem[];
  readonly activeItem: CaseGalleryItem | null;
  readonly activeIndex: number;
}

/**
 * What is shown for the stored choices, computed on every render against the current catalog, so
 * nothing of another branch or revision is ever shown.
 */
export function effectiveShowroomSelection(
  tree: ShowroomTree,
  tops: readonly ShowroomTopCategory[],
  stored: StoredShowroomSelection,
): EffectiveShowroomSelection {
  const top = tops.find((candidate) => candidate.category.id === stored.top) ?? tops[0] ?? null;
  if (top === null) return { top, categoryId: null, items: [], activeItem: null, activeIndex: 0 };
  const categoryId = tree.descendants(top.category.id).has(stored.category)
    ? stored.category
    : top.category.id;
  const items = tree.items(categoryId);
  const storedIndex =
    stored.item === null ? -1 : items.findIndex((item) => item.id === stored.item);
  const activeIndex = Math.max(0, storedIndex);
  return { top, categoryId, items, activeItem: items[activeIndex] ?? null, activeIndex };
}

/** The stored choices corrected after a catalog load or a change, or null when they hold. */
export function correctedShowroomSelection(
  tree: ShowroomTree,
  tops: readonly ShowroomTopCategory[],
  stored: StoredShowroomSelection,
): StoredShowroomSelection | null {
  if (tops.length === 0) {
    return stored.top === '' && stored.category === '' && stored.item === null
      ? null
      : { top: '', category: '', item: null };
  }
  if (!tops.some((top) => top.category.id === stored.top)) {
    const first = tops[0].category.id;
    return { top: first, category: first, item: null };
  }
  if (!tree.descendants(stored.top).has(stored.category)) {
    return { top: stored.top, category: stored.top, item: null };
  }
  return null;
}

/** The index `offset` steps away, wrapping at both ends; unchanged with fewer than two items. */
export function relativeItemIndex(count: number, index: number, offset: 1 | -1): number {
  if (count < 2) return index;
  return (((index + offset) % count) + count) % count;
}

// ---- breadcrumbs and search ---------------------------------------------------------------

export const SEARCH_RESULT_LIMIT = 18;

/** The shown title of a category: a visible top category's display title, else its own. */
export function shownCategoryTitle(
  category: CaseGalleryCategory,
  tops: readonly ShowroomTopCategory[],
  aliases: TitleAliases,
): string {
  const top = tops.find((candidate) => candidate.category.id === category.id);
  return top?.displayTitle ?? resolvedShowroomTitle(category, undefined, aliases);
}

/** Categories below the top (the top included) whose shown title contains the query. */
export function searchShowroomCategories(
  tree: ShowroomTree,
  topId: string,
  query: string,
  titleOf: (category: CaseGalleryCategory) => string,
): CaseGalleryCategory[] {
  const needle = normalizedShowroomTitle(query.trim().toLocaleLowerCase('zh-CN'));
  if (needle === '') return [];
  const matches: CaseGalleryCategory[] = [];
  for (const id of tree.descendants(topId)) {
    const category = tree.category(id);
    if (category === undefined) continue;
    const title = normalizedShowroomTitle(titleOf(category)).toLocaleLowerCase('zh-CN');
    if (title.includes(needle)) matches.push(category);
  }
  matches.sort((a, b) => a.depth - b.depth || a.sortOrder - b.sortOrder);
  return matches.slice(0, SEARCH_RESULT_LIMIT);
}
