import { describe, expect, it, vi } from 'vitest';

import { createRoutePrefetch } from './routePrefetch';

const flush = () => new Promise((done) => setTimeout(done, 0));

describe('createRoutePrefetch', () => {
  it('loads a known path once however often the intent repeats', async () => {
    const products = vi.fn(async () => ({}));
    const prefetch = createRoutePrefetch({ '/products': products });
    prefetch('/products');
    prefetch('/products');
    await flush();
    prefetch('/products');
    expect(products).toHaveBeenCalledTimes(1);
  });

  it('forgets a failed load so the next intent tries again, without surfacing it', async () => {
    const videos = vi.fn().mockRejectedValueOnce(new Error('chunk')).mockResolvedValue({});
    const prefetch = createRoutePrefetch({ '/videos': videos });
    prefetch('/videos');
    await flush();
    prefetch('/videos');
    expect(videos).toHaveBeenCalledTimes(2);
  });

  it.each(['/profile', '/products/p-1', 'constructor', '__proto__'])(
    'ignores %s, which is not in the table',
    (path) => {
      const prefetch = createRoutePrefetch({ '/products': async () => ({}) });
      expect(() => prefetch(path)).not.toThrow();
    },
  );
});
