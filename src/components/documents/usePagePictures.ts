/**
 * Where the reader finds each page and thumbnail picture. Public bundles name their pictures on
 * the content CDN and preload the ones around the current picture; protected bundles fetch the
 * current picture and its neighbours through the private-asset fetcher and hold them as object
 * addresses only while they stay in that window.
 */
import { useCallback, useEffect, useMemo, useReducer, useState } from 'react';

import type { ManagedDocument, PageManifest } from '../../content/managedContent';
import { fetchPrivateContentAsset } from '../../services/privateContentAssets';
import {
  pictureOfPage,
  pictureWindow,
  protectedWindow,
  type PageLayout,
  type ReaderMode,
} from './pageLayout';
import {
  protectedPictureAssetId,
  publicPictureBase,
  publicPictureUrl,
  type PictureKind,
} from './pageManifest';
import { PROTECTED_PICTURE_BYTE_LIMIT, ProtectedPictureWindow } from './protectedPictures';

export const PRELOAD_RADIUS = 2;

export type PictureState =
  | { readonly state: 'ready'; readonly url: string }
  | { readonly state: 'pending' }
  | { readonly state: 'failed' };

export interface PagePictures {
  readonly picture: (kind: PictureKind, index: number) => PictureState;
  /** Fetches the failed protected pictures of the window again. */
  readonly retry: () => void;
}

const PENDING: PictureState = { state: 'pending' };
const FAILED: PictureState = { state: 'failed' };

function preload(urls: readonly string[]): () => void {
  const pictures = urls.map((url) => {
    const picture = new Image();
    picture.decoding = 'async';
    picture.src = url;
    return picture;
  });
  // Leaving the position abandons what has not arrived yet.
  return () => {
    for (const picture of pictures) {
      if (!picture.complete) picture.src = '';
    }
  };
}

function usePublicPictures(
  base: string | null,
  manifest: PageManifest,
  layout: PageLayout,
  current: number,
): PagePictures {
  useEffect(() => {
    if (base === null) return undefined;
    const urls = pictureWindow(layout, current, PRELOAD_RADIUS).flatMap((index) => [
      publicPictureUrl(base, manifest, 'page', index),
      publicPictureUrl(base, manifest, 'thumbnail', index),
    ]);
    return preload(urls);
  }, [base, manifest, layout, current]);
  const picture = useCallback(
    (kind: PictureKind, index: number): PictureState =>
      base === null
        ? FAILED
        : { state: 'ready', url: publicPictureUrl(base, manifest, kind, index) },
    [base, manifest],
  );
  return useMemo(() => ({ picture, retry: () => undefined }), [picture]);
}

function useProtectedPictures(
  source: ManagedDocument['source'],
  manifest: PageManifest,
  layout: PageLayout,
  mode: ReaderMode,
  page: number,
): PagePictures {
  const [version, changed] = useReducer((count: number) => count + 1, 0);
  const [window] = useState(
    () =>
      new ProtectedPictureWindow({
        fetchAsset: (assetId) =>
          fetchPrivateContentAsset(assetId, '', PROTECTED_PICTURE_BYTE_LIMIT),
        createUrl: (picture) => URL.createObjectURL(picture),
        revokeUrl: (url) => URL.revokeObjectURL(url),
        onChange: changed,
      }),
  );
  useEffect(() => () => window.close(), [window]);

  const assetId = useCallback(
    (kind: PictureKind, index: number) => protectedPictureAssetId(source, manifest, kind, index),
    [source, manifest],
  );
  const wanted = useMemo(
    () =>
      protectedWindow(layout, mode, page)
        .flatMap((index) => [assetId('page', index), assetId('thumbnail', index)])
        .filter((id): id is string => id !== null),
    [layout, mode, page, assetId],
  );
  useEffect(() => window.show(wanted), [window, wanted]);

  const picture = useCallback(
    (kind: PictureKind, index: number): PictureState => {
      const id = assetId(kind, index);
      if (id === null) return FAILED;
      const url = window.url(id);
      if (url !== null) return { state: 'ready', url };
      return window.failed(id) ? FAILED : PENDING;
    },
    // The window's answers change without a new window; `version` marks each change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [window, assetId, version],
  );
  return useMemo(() => ({ picture, retry: () => window.show(wanted) }), [picture, window, wanted]);
}

/** The pictures of a bundle: protected when the source lists page assets, else public. */
export function usePagePictures(
  document: Pick<ManagedDocument, 'source'>,
  remoteDocumentsBaseUrl: string,
  manifest: PageManifest,
  layout: PageLayout,
  mode: ReaderMode,
  page: number,
): PagePictures {
  const currentPicture = pictureOfPage(layout, page);
  const isProtected = document.source.pageAssets !== undefined;
  const base = useMemo(
    () => (isProtected ? null : publicPictureBase(document.source, remoteDocumentsBaseUrl)),
    [isProtected, document.source, remoteDocumentsBaseUrl],
  );
  // Each bundle keeps one kind for its life; the reader remounts for another document.
  const publicPictures = usePublicPictures(
    isProtected ? null : base,
    manifest,
    layout,
    currentPicture,
  );
  const protectedPictures = useProtectedPictures(document.source, manifest, layout, mode, page);
  return isProtected ? protectedPictures : publicPictures;
}
