/**
 * Protected page pictures, held as object addresses only while they lie in the reader's window:
 * an address is released as soon as its picture leaves the window, a late answer for a picture
 * that already left is released at once, and closing releases everything.
 */
import type { PrivateContentAsset } from '../../services/privateContentAssets';

export const PROTECTED_PICTURE_BYTE_LIMIT = 30 * 1024 * 1024;
export const PROTECTED_PICTURE_INVALID = '分页图片格式无效';
export const PROTECTED_PICTURE_FAILED = '受保护分页图片暂时无法读取，请重试。';

const startsWith = (bytes: Uint8Array, signature: readonly number[], offset = 0) =>
  signature.every((byte, index) => bytes[offset + index] === byte);

const ascii = (text: string) => [...text].map((character) => character.charCodeAt(0));

/** The picture type the bytes themselves show (JPEG, PNG, WebP, GIF or AVIF), else null. */
export function pictureType(bytes: Uint8Array): string | null {
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'image/png';
  if (startsWith(bytes, ascii('RIFF')) && startsWith(bytes, ascii('WEBP'), 8)) return 'image/webp';
  if (startsWith(bytes, ascii('GIF87a')) || startsWith(bytes, ascii('GIF89a'))) return 'image/gif';
  if (startsWith(bytes, ascii('ftypavif'), 4)) return 'image/avif';
  return null;
}

export interface ProtectedPictureServices {
  readonly fetchAsset: (assetId: string) => Promise<PrivateContentAsset>;
  readonly createUrl: (picture: Blob) => string;
  readonly revokeUrl: (url: string) => void;
  /** Called whenever an address appears or a picture fails. */
  readonly onChange: () => void;
}

type Entry =
  | { readonly state: 'loading' }
  | { readonly state: 'ready'; readonly url: string }
  | {
      readonly state: 'failed';
    };

export class ProtectedPictureWindow {
  readonly #services: ProtectedPictureServices;
  readonly #entries = new Map<string, Entry>();
  #closed = false;

  constructor(services: ProtectedPictureServices) {
    this.#services = services;
  }

  /** Moves the window to these assets: releases the others and fetches the missing ones. */
  show(assetIds: readonly string[]): void {
    if (this.#closed) return;
    const wanted = new Set(assetIds);
    for (const [assetId, entry] of this.#entries) {
      if (wanted.has(assetId)) continue;
      if (entry.state === 'ready') this.#services.revokeUrl(entry.url);
      this.#entries.delete(assetId);
    }
    for (const assetId of wanted) {
      const entry = this.#entries.get(assetId);
      if (entry === undefined || entry.state === 'failed') this.#load(assetId);
    }
  }

  url(assetId: string): string | null {
    const entry = this.#entries.get(assetId);
    return entry?.state === 'ready' ? entry.url : null;
  }

  failed(assetId: string): boolean {
    return this.#entries.get(assetId)?.state === 'failed';
  }

  /** Releases every address; answers still on their way are released as they arrive. */
  close(): void {
    this.#closed = true;
    for (const entry of this.#entries.values()) {
      if (entry.state === 'ready') this.#services.revokeUrl(entry.url);
    }
    this.#entries.clear();
  }

  #load(assetId: string): void {
    const loading: Entry = { state: 'loading' };
    this.#entries.set(assetId, loading);
    const current = () => !this.#closed && this.#entries.get(assetId) === loading;
    this.#services
      .fetchAsset(assetId)
      .then((asset) => {
        const type = pictureType(asset.bytes);
        if (type === null) throw new Error(PROTECTED_PICTURE_INVALID);
        if (!current()) return;
        const url = this.#services.createUrl(
          new Blob([asset.bytes as Uint8Array<ArrayBuffer>], { type }),
        );
        this.#entries.set(assetId, { state: 'ready', url });
        this.#services.onChange();
      })
      .catch(() => {
        if (!current()) return;
        this.#entries.set(assetId, { state: 'failed' });
        this.#services.onChange();
      });
  }
}
