import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  nextApplicationWindowLabel,
  openApplicationWindow,
  waitForApplicationWindowCreated,
  WINDOW_CREATED_EVENT,
  WINDOW_ERROR_EVENT,
} from './applicationWindows';
import {
  emitHostEvent,
  fakeHostBridge,
  hostEventListeners,
  resetFakeHostBridge,
} from './testing/fakeHostBridge';

vi.mock('./hostBridge', async () => (await import('./testing/fakeHostBridge')).fakeHostBridge);

const SCREEN = { availWidth: 1920, availHeight: 1080 };
const address = new URL('https://www.velmo.test/about/company/');

beforeEach(() => {
  resetFakeHostBridge();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

it('labels stay unique for windows opened within the same millisecond', () => {
  const labels = [1000, 1000, 1000, 999].map((now) => nextApplicationWindowLabel(now * 1e9));
  expect(new Set(labels).size).toBe(4);
  for (const label of labels) expect(label).toMatch(/^portal-[0-9a-z]+$/);
  expect(nextApplicationWindowLabel(2e12 + 5)).toBe(`portal-${(2e12 + 5).toString(36)}`);
});

describe('waitForApplicationWindowCreated', () => {
  it.each([
    ['created', WINDOW_CREATED_EVENT, {}, true],
    ['an error', WINDOW_ERROR_EVENT, { error: 'refused' }, false],
  ])('settles on %s of its own window only', async (_, event, extra, expected) => {
    let settled: boolean | undefined;
    const waiting = waitForApplicationWindowCreated('portal-a').then((created) => {
      settled = created;
    });
    await vi.advanceTimersByTimeAsync(0);
    emitHostEvent(event, { label: 'portal-b', ...extra });
    emitHostEvent(WINDOW_CREATED_EVENT, 'portal-a');
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBeUndefined();
    emitHostEvent(event, { label: 'portal-a', ...extra });
    await waiting;
    expect(settled).toBe(expected);
    expect(hostEventListeners(WINDOW_CREATED_EVENT) + hostEventListeners(WINDOW_ERROR_EVENT)).toBe(
      0,
    );
  });

  it('is false once the time-out passes first', async () => {
    let settled: boolean | undefined;
    void waitForApplicationWindowCreated('portal-a').then((created) => {
      settled = created;
    });
    await vi.advanceTimersByTimeAsync(4_999);
    expect(settled).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(false);
    emitHostEvent(WINDOW_CREATED_EVENT, { label: 'portal-a' });
    expect(settled).toBe(false);
  });
});

describe('openApplicationWindow', () => {
  it('creates a centred, maximised window and resolves on its creation event', async () => {
    fakeHostBridge.invoke.mockImplementation(async (_command, args) => {
      // The host reports the outcome while it answers the call.
      emitHostEvent(WINDOW_CREATED_EVENT, { label: args?.label });
      return args?.label;
    });
    await expect(
      openApplicationWindow(address, '维尔墨品牌官网', { screen: SCREEN }),
    ).resolves.toBe(true);
    const [command, args] = fakeHostBridge.invoke.mock.calls[0];
    expect(command).toBe('plugin:webview|create_webview_window');
    expect(args).toEqual({
      label: expect.stringMatching(/^portal-/),
      url: 'https://www.velmo.test/about/company/',
      title: '维尔墨品牌官网',
      width: 1766,
      height: 972,
      center: true,
      maximized: true,
      resizable: true,
      decorations: true,
      focus: true,
    });
  });

  it('is false when the host refuses, without waiting for the time-out', async () => {
    fakeHostBridge.invoke.mockRejectedValue('a web view window shows an https page');
    await expect(openApplicationWindow(address, '标题', { screen: SCREEN })).resolves.toBe(false);
  });

  it('two quick opens ask for two different windows', async () => {
    fakeHostBridge.invoke.mockImplementation(async (_command, args) => {
      emitHostEvent(WINDOW_CREATED_EVENT, { label: args?.label });
      return args?.label;
    });
    await Promise.all([
      openApplicationWindow(address, 'a', { screen: SCREEN }),
      openApplicationWindow(address, 'b', { screen: SCREEN }),
    ]);
    const labels = fakeHostBridge.invoke.mock.calls.map(([, args]) => args?.label);
    expect(labels).toHaveLength(2);
    expect(labels[0]).not.toBe(labels[1]);
  });
});
