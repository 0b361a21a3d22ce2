// Schema validators on the showroom's gallery catalog: the same catalog of 100,000 pictures and
// 2,000 categories, parsed from JSON text and validated by valibot and by zod with equivalent
// schemas, rounds interleaved so both meet the same machine state. Prints the medians and the ratio.
//
//   npm install --no-save zod@4.6.7   # the interface keeps valibot only
//   node bench/schema/run.mjs [--items 100000] [--rounds 9]
import { performance } from 'node:perf_hooks';
import { parseArgs } from 'node:util';
import * as v from 'valibot';

const { z } = await import('zod').catch(() => {
  console.error('bench/schema: zod is not installed; run `npm install --no-save zod@4.6.7` first');
  process.exit(2);
});

const { values } = parseArgs({
  options: {
    items: { type: 'string', default: '100000' },
    rounds: { type: 'string', default: '9' },
  },
});
const itemCount = Number(values.items);
const rounds = Number(values.rounds);

function catalogText() {
  const categories = Array.from({ length: 2_000 }, (_, index) => ({
    id: `category-${index}`,
    parentId: index === 0 ? null : `category-${Math.floor((index - 1) / 8)}`,
    title: `分类 ${index}`,
    path: ['全部图片', `分类 ${index}`],
    depth: index === 0 ? 0 : 1 + (index % 3),
    sortOrder: index,
    sourceOrder: index,
    directCount: 50,
    totalCount: 400,
    isLeaf: index % 8 !== 0,
    iconKey: '',
  }));
  const cdn = 'https://cdn.velmo.test/velmo/picture-gallery';
  const items = Array.from({ length: itemCount }, (_, index) => ({
    id: `picture-${index}`,
    categoryId: `category-${index % 2_000}`,
    title: `维尔墨 全屋定制 案例 ${index}`,
    sourceTitle: '',
    breadcrumb: ['全部图片', '客厅', '护墙板'],
    sortOrder: index,
    sourceOrder: index,
    pixelWidth: 4032,
    pixelHeight: 3024,
    displayWidth: 640,
    displayHeight: 480,
    thumbnailWidth: 320,
    thumbnailHeight: 240,
    thumbnailUrl: `${cdn}/thumbnails/picture-${index}.webp`,
    displayUrl: `${cdn}/display/picture-${index}.webp`,
    originalUrl: `${cdn}/originals/picture-${index}.jpg`,
    sha256: 'a'.repeat(64),
    sourceId: String(index),
  }));
  return JSON.stringify({
    schemaVersion: 2,
    catalogVersion: '2026-08-04-v1',
    brand: 'VELMO',
    rootCategoryId: 'category-0',
    featuredCategoryIds: ['category-1', 'category-2'],
    source: { system: 'velmo', branch: 'main', categoryCount: 2_000, imageCount: itemCount },
    categories,
    items,
  });
}

// Texts are trimmed and must not be empty unless marked; counts are bounded integers.
const vText = (max) => v.pipe(v.string(), v.trim(), v.minLength(1), v.maxLength(max));
const vRawText = (max) => v.pipe(v.string(), v.maxLength(max));
const vInt = (min, max) => v.pipe(v.number(), v.integer(), v.minValue(min), v.maxValue(max));
const vTexts = (max) => v.pipe(v.array(vText(2_048)), v.maxLength(max));
const valibotCatalog = v.object({
  schemaVersion: v.picklist([1, 2]),
  catalogVersion: vText(256),
  brand: vText(128),
  rootCategoryId: vText(256),
  featuredCategoryIds: v.optional(vTexts(10_000), []),
  source: v.object({
    system: vText(256),
    branch: vText(1_024),
    categoryCount: vInt(0, 1_000_000),
    imageCount: vInt(0, 1_000_000),
  }),
  categories: v.pipe(
    v.array(
      v.object({
        id: vText(256),
        parentId: v.nullable(vText(256)),
        title: vText(1_024),
        path: vTexts(32),
        depth: vInt(0, 64),
        sortOrder: vInt(0, Number.MAX_SAFE_INTEGER),
        sourceOrder: v.optional(vInt(-1, Number.MAX_SAFE_INTEGER)),
        directCount: vInt(0, 1_000_000),
        totalCount: vInt(0, 1_000_000),
        isLeaf: v.boolean(),
        iconKey: vRawText(256),
      }),
    ),
    v.maxLength(100_000),
  ),
  items: v.pipe(
    v.array(
      v.object({
        id: vText(256),
        categoryId: vText(256),
        title: vText(2_048),
        sourceTitle: vRawText(2_048),
        breadcrumb: vTexts(32),
        sortOrder: vInt(0, 100_000),
        sourceOrder: vInt(0, 100_000),
        pixelWidth: vInt(0, 100_000),
        pixelHeight: vInt(0, 100_000),
        displayWidth: vInt(0, 100_000),
        displayHeight: vInt(0, 100_000),
        thumbnailWidth: vInt(0, 100_000),
        thumbnailHeight: vInt(0, 100_000),
        thumbnailUrl: vText(2_048),
        displayUrl: vText(2_048),
        originalUrl: vText(2_048),
        sha256: vRawText(128),
        sourceId: vRawText(256),
      }),
    ),
    v.maxLength(100_000),
  ),
});

const zText = (max) => z.string().trim().min(1).max(max);
const zRawText = (max) => z.string().max(max);
const zInt = (min, max) => z.number().int().min(min).max(max);
const zTexts = (max) => z.array(zText(2_048)).max(max);
const zodCatalog = z.object({
  schemaVersion: z.union([z.literal(1), z.literal(2)]),
  catalogVersion: zText(256),
  brand: zText(128),
  rootCategoryId: zText(256),
  featuredCategoryIds: zTexts(10_000).default([]),
  source: z.object({
    system: zText(256),
    branch: zText(1_024),
    categoryCount: zInt(0, 1_000_000),
    imageCount: zInt(0, 1_000_000),
  }),
  categories: z
    .array(
      z.object({
        id: zText(256),
        parentId: zText(256).nullable(),
        title: zText(1_024),
        path: zTexts(32),
        depth: zInt(0, 64),
        sortOrder: zInt(0, Number.MAX_SAFE_INTEGER),
        sourceOrder: zInt(-1, Number.MAX_SAFE_INTEGER).optional(),
        directCount: zInt(0, 1_000_000),
        totalCount: zInt(0, 1_000_000),
        isLeaf: z.boolean(),
        iconKey: zRawText(256),
      }),
    )
    .max(100_000),
  items: z
    .array(
      z.object({
        id: zText(256),
        categoryId: zText(256),
        title: zText(2_048),
        sourceTitle: zRawText(2_048),
        breadcrumb: zTexts(32),
        sortOrder: zInt(0, 100_000),
        sourceOrder: zInt(0, 100_000),
        pixelWidth: zInt(0, 100_000),
        pixelHeight: zInt(0, 100_000),
        displayWidth: zInt(0, 100_000),
        displayHeight: zInt(0, 100_000),
        thumbnailWidth: zInt(0, 100_000),
        thumbnailHeight: zInt(0, 100_000),
        thumbnailUrl: zText(2_048),
        displayUrl: zText(2_048),
        originalUrl: zText(2_048),
        sha256: zRawText(128),
        sourceId: zRawText(256),
      }),
    )
    .max(100_000),
});

const validators = {
  valibot: (value) => v.parse(valibotCatalog, value),
  zod: (value) => zodCatalog.parse(value),
};

const text = catalogText();
const timings = { valibot: [], zod: [] };
for (const [name, validate] of Object.entries(validators)) {
  const result = validate(JSON.parse(text)); // warm-up, and proof that both accept the catalog
  if (result.items.length !== itemCount) throw new Error(`${name} lost items`);
}
for (let round = 0; round < rounds; round += 1) {
  const order = round % 2 === 0 ? ['valibot', 'zod'] : ['zod', 'valibot'];
  for (const name of order) {
    const value = JSON.parse(text);
    const started = performance.now();
    validators[name](value);
    timings[name].push(performance.now() - started);
  }
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const valibotMs = median(timings.valibot);
const zodMs = median(timings.zod);
console.log(
  `catalog: ${itemCount} pictures, ${(Buffer.byteLength(text) / 2 ** 20).toFixed(1)} MiB of JSON`,
);
console.log(
  `valibot ${valibotMs.toFixed(1)} ms, zod ${zodMs.toFixed(1)} ms (medians of ${rounds})`,
);
console.log(`zod / valibot = ${(zodMs / valibotMs).toFixed(2)}`);
