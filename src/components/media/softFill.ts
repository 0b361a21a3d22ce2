/**
 * The soft, dimmed fill behind a cover picture that does not fill its frame. It is drawn once
 * into a canvas of a few dozen pixels and scaled up by the browser, which softens it: a CSS blur
 * over the same area is worked out again on every frame that repaints it, which made a
 * scrolling grid of cards paint at a third of the display's rate.
 */

/** The canvas's size: about the card frame's 9:14, at a fifth of a card's width. */
export const SOFT_FILL_WIDTH = 40;
export const SOFT_FILL_HEIGHT = 64;
/**
 * The picture is first drawn at an eighth of the canvas (5 × 8: a cell per 40 px or so of a card,
 * about the softness of an 18 px blur) and doubled three times: each smoothed doubling leaves no
 * edge of the small cells that the final scaling up to the card would show as blocks.
 */
const DOUBLINGS = 3;
/** How much of the picture's middle the fill shows, as the frame's picture zoomed in. */
const FILL_ZOOM = 1.15;
/** Black over the picture, as a 60 % brightness. */
const DIMMING = 'rgba(0, 0, 0, 0.4)';

export interface SourceRect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

/**
 * The part of a picture that covers a target of the given aspect ratio (width / height), centred
 * and zoomed in by `zoom`; null for a picture or target without a size.
 */
export function coverCrop(
  pictureWidth: number,
  pictureHeight: number,
  targetAspect: number,
  zoom = 1,
): SourceRect | null {
  const sized = pictureWidth > 0 && pictureHeight > 0 && targetAspect > 0;
  if (!sized || !Number.isFinite(targetAspect) || !(zoom >= 1)) return null;
  let width = pictureWidth;
  let height = pictureWidth / targetAspect;
  if (height > pictureHeight) {
    height = pictureHeight;
    width = pictureHeight * targetAspect;
  }
  width /= zoom;
  height /= zoom;
  return {
    x: (pictureWidth - width) / 2,
    y: (pictureHeight - height) / 2,
    width,
    height,
  };
}

/** Paints the fill of a loaded picture into the canvas; leaves it empty when it cannot. */
export function paintSoftFill(canvas: HTMLCanvasElement, picture: HTMLImageElement): void {
  const crop = coverCrop(
    picture.naturalWidth,
    picture.naturalHeight,
    canvas.width / canvas.height,
    FILL_ZOOM,
  );
  const context = crop ? canvas.getContext('2d') : null;
  if (!crop || !context) return;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  let width = canvas.width / 2 ** DOUBLINGS;
  let height = canvas.height / 2 ** DOUBLINGS;
  context.drawImage(picture, crop.x, crop.y, crop.width, crop.height, 0, 0, width, height);
  context.globalCompositeOperation = 'copy';
  for (let step = 0; step < DOUBLINGS; step += 1) {
    context.drawImage(canvas, 0, 0, width, height, 0, 0, width * 2, height * 2);
    width *= 2;
    height *= 2;
  }
  context.globalCompositeOperation = 'source-over';
  context.fillStyle = DIMMING;
  context.fillRect(0, 0, canvas.width, canvas.height);
}
