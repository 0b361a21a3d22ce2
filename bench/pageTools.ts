// What the page sides of the benchmarks share: frames, quantiles, waiting for a commit and a
// React root of their own over the page.
import { createRoot, type Root } from 'react-dom/client';

export const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

/** The value at quantile q (0..1) of `values`, by linear interpolation. */
export function quantile(values: readonly number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  const position = (sorted.length - 1) * q;
  const below = Math.floor(position);
  return sorted[below] + (sorted[Math.ceil(position)] - sorted[below]) * (position - below);
}

export const inputValue = Object.getOwnPropertyDescriptor(
  HTMLInputElement.prototype,
  'value',
)!.set!;

/**
 * Resolves once `condition` holds after a change of `element`'s subtree (or at once); fails
 * saying that `what` never showed after `timeoutMs`.
 */
export function whenCommitted(
  element: HTMLElement,
  condition: () => boolean,
  what: string,
  timeoutMs = 20_000,
): Promise<void> {
  return new Promise((resolve, reject) => {
    if (condition()) {
      resolve();
      return;
    }
    const timer = setTimeout(() => {
      watcher.disconnect();
      reject(new Error(`${what} never showed`));
    }, timeoutMs);
    const watcher = new MutationObserver(() => {
      if (!condition()) return;
      watcher.disconnect();
      clearTimeout(timer);
      resolve();
    });
    watcher.observe(element, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
    });
  });
}

let mounted: { root: Root; element: HTMLElement } | null = null;

/**
 * A fresh React root in a container styled `style` over the whole page: the previous one is
 * unmounted and removed, and the application's own root, if the page has one (the host's), is
 * hidden.
 */
export function mountOverPage(style: string): { root: Root; element: HTMLElement } {
  mounted?.root.unmount();
  mounted?.element.remove();
  document.getElementById('root')?.setAttribute('hidden', '');
  const element = document.createElement('div');
  element.style.cssText = style;
  document.body.append(element);
  mounted = { root: createRoot(element), element };
  return mounted;
}
