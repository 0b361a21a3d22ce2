/**
 * Off-screen pictures (`new Image()`) for interface tests: nothing loads by itself; a test loads,
 * fails or decodes them one by one.
 */
export class FakeImage {
  static created: FakeImage[] = [];
  static decodeRejects = false;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  decoding = '';
  complete = false;
  naturalWidth = 0;
  src = '';

  constructor() {
    FakeImage.created.push(this);
  }

  decode(): Promise<void> {
    return FakeImage.decodeRejects ? Promise.reject(new Error('EncodingError')) : Promise.resolve();
  }

  static reset(): void {
    FakeImage.created = [];
    FakeImage.decodeRejects = false;
  }

  /** The pictures created for `src`, newest last. */
  static of(src: string): FakeImage[] {
    return FakeImage.created.filter((image) => image.src === src);
  }
}
