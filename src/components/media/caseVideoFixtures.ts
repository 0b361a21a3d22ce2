/** Case video rows for tests. */
import type { CaseVideoItem } from '../../services/remoteCatalog';

export const CASES = 'https://cdn.velmo.test/velmo/videos/cases/';

export function caseVideo(id: string, overrides: Partial<CaseVideoItem> = {}): CaseVideoItem {
  return {
    id,
    title: `案例 ${id}`,
    categoryId: 'kitchen',
    videoUrl: `${CASES}${id}.mp4`,
    sourceOrder: 0,
    ...overrides,
  };
}
