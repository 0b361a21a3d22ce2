/** Cover pictures of the brand films: the catalog's own, else one carried with the interface. */
import type { ManagedVideo } from '../../content/managedContent';

export const BRAND_HERO_PICTURE = '/assets/brand/velmo-hero.jpg';

export const BUILT_IN_COVERS: ReadonlyMap<string, string> = new Map([
  ['velmo_hero', BRAND_HERO_PICTURE],
  ['velmo_video_industrial_park_cover', '/assets/video/industrial-park.jpg'],
  ['velmo_video_pmma_demo_cover', '/assets/video/pmma-demo.jpg'],
  ['hestral_interview_cover', '/assets/video/hestral-interview.jpg'],
  ['hestral_partnership_cover', '/assets/video/hestral-partnership.jpg'],
]);

type CoverFields = Pick<ManagedVideo, 'coverUrl' | 'coverResource'>;

export function brandVideoCover(video: CoverFields): string {
  if (video.coverUrl) return video.coverUrl;
  if (video.coverResource) return BUILT_IN_COVERS.get(video.coverResource) ?? BRAND_HERO_PICTURE;
  return BRAND_HERO_PICTURE;
}

export const twoDigits = (value: number) => String(value).padStart(2, '0');

/** The brand films in the catalog's order. */
export function orderedBrandVideos<T extends { sourceOrder: number }>(videos: readonly T[]): T[] {
  return [...videos].sort((a, b) => a.sourceOrder - b.sourceOrder);
}
