// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DesktopUpdate, DesktopUpdateDownloadEvent } from '../services/desktopUpdater';
import {
  DESKTOP_UPDATE_AUTO_DELAY_MS,
  DESKTOP_UPDATE_LAST_NO_UPDATE_KEY,
  DesktopUpdateProvider,
  useDesktopUpdate,
  type DesktopUpdateContextValue,
} from './DesktopUpdateProvider';

type Deferred<T> = { resolve(value: T): void; reject(reason: unknown): void };
type Install = Deferred<void> & {
  rid: number;
  report(event: DesktopUpdateDownloadEvent): void;
};

const host = vi.hoisted(() => ({
  present: true,
  checks: [] as Deferred<DesktopUpdate | null>[],
  installs: [] as Install[],
  restarts: [] as Deferred<void>[],
  closed: [] as number[],
}));

function pending<T>(list: Deferred<T>[], extra: object = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => list.push({ resolve, reject, ...extra }));
}

vi.mock('../services/desktopUpdater', () => ({
  isDesktopHostRuntime: () => host.present,
  getDesktopVersion: async (fallback: string) => (host.present ? '2.11.3' : fallback),
  findDesktopUpdate: () => pending(host.checks),
  downloadAndInstallDesktopUpdate: (
    update: { rid: number },
    onEvent: (event: DesktopUpdateDownloadEvent) => void,
  ) => pending(host.installs as Deferred<void>[], { rid: update.rid, report: onEvent }),
  closeDesktopUpdate: async (update: { rid: number }) => {
    host.closed.push(update.rid);
  },
  relaunchDesktopApp: () => pending(host.restarts),
}));

/** What the provider offers, as of its last render. */
const update = {} as DesktopUpdateContextValue;

function Probe() {
  const value = useDesktopUpdate();
  useEffect(() => {
    Object.assign(update, value);
  });
  return null;
}

function renderProvider() {
  const root = document.createElement('div');
  root.id = 'root';
  document.body.append(root);
  const view = render(
    <DesktopUpdateProvider>
      <button type="button">页面按钮</button>
      <Probe />
    </DesktopUpdateProvider>,
    { container: root },
  );
  return { ...view, root };
}

const offer = (rid = 1, version = '2.12.0', body?: string): DesktopUpdate => ({
  rid,
  currentVersion: '2.11.3',
  version,
  ...(body === undefined ? {} : { body }),
});

const settle = async (work: () => unknown) => {
  await act(async () => {
    work();
  });
};

/** Starts a manual check and answers it. */
async function checkAnswering(answer: DesktopUpdate | null | Error) {
  await settle(() => void update.checkForUpdates());
  const check = host.checks.at(-1)!;
  await settle(() => (answer instanceof Error ? check.reject(answer) : check.resolve(answer)));
}

const dialog = () => screen.queryByRole('dialog');
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

let fullscreenElement: Element | null = null;
async function setFullscreen(on: boolean) {
  fullscreenElement = on ? document.body : null;
  await settle(() => document.dispatchEvent(new Event('fullscreenchange')));
}

beforeEach(() => {
  host.present = true;
  host.checks.length = 0;
  host.installs.length = 0;
  host.restarts.length = 0;
  host.closed.length = 0;
  localStorage.clear();
  fullscreenElement = null;
  Object.defineProperty(document, 'fullscreenElement', {
    configurable: true,
    get: () => fullscreenElement,
  });
});

afterEach(() => {
  cleanup();
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('the automatic check', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date('2025-03-05T09:59:59+08:00'));
  });

  it('runs 8 s after start and remembers a no-update answer with the time', async () => {
    renderProvider();
    await settle(() => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS - 1));
    expect(host.checks).toHaveLength(0);
    expect(update.statusText).toBe('启动后自动检查');
    expect(update.currentVersion).toBe('2.11.3');

    await settle(() => vi.advanceTimersByTime(1));
    expect(host.checks).toHaveLength(1);
    expect(update.statusText).toBe('正在检查');
    expect(update.busy).toBe(true);
    await settle(() => host.checks[0].resolve(null));
    expect(update.phase).toBe('latest');
    expect(update.statusText).toBe('当前已是最新版本');
    expect(update.statusTone).toBe('success');
    expect(localStorage.getItem(DESKTOP_UPDATE_LAST_NO_UPDATE_KEY)).toBe(String(Date.now()));
  });

  it.each([
    ['a no-update answer at 10:00 yesterday', '2025-03-04T10:00:00+08:00', false],
    ['one 24 hours back', '2025-03-04T09:59:59+08:00', true],
    ['an unreadable record', 'soon', true],
  ])('after %s: checked %s', async (_case, recorded, checked) => {
    const time = Date.parse(recorded);
    localStorage.setItem(
      DESKTOP_UPDATE_LAST_NO_UPDATE_KEY,
      Number.isNaN(time) ? recorded : `${time}`,
    );
    renderProvider();
    await settle(() => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS * 10));
    expect(host.checks).toHaveLength(checked ? 1 : 0);
  });

  it('treats a storage that cannot be read as no record, and a failed write as nothing', async () => {
    localStorage.setItem(DESKTOP_UPDATE_LAST_NO_UPDATE_KEY, String(Date.now()));
    const storage = Object.getPrototypeOf(localStorage) as Storage;
    vi.spyOn(storage, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    renderProvider();
    await settle(() => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS));
    expect(host.checks).toHaveLength(1);
    await settle(() => host.checks[0].resolve(null));
    expect(update.statusText).toBe('当前已是最新版本');
  });

  it('does not run after a manual check, nor after the provider has gone', async () => {
    localStorage.setItem(DESKTOP_UPDATE_LAST_NO_UPDATE_KEY, String(Date.now() - 1000));
    renderProvider();
    await checkAnswering(null); // a manual check is always possible
    expect(host.checks).toHaveLength(1);
    cleanup();
    localStorage.clear();
    renderProvider();
    await checkAnswering(null);
    await settle(() => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS));
    expect(host.checks).toHaveLength(2);

    cleanup();
    localStorage.clear();
    renderProvider();
    cleanup();
    await settle(() => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS));
    expect(host.checks).toHaveLength(2);
  });

  it('never runs outside the desktop host, where a manual check only says so', async () => {
    host.present = false;
    renderProvider();
    await settle(() => vi.advanceTimersByTime(DESKTOP_UPDATE_AUTO_DELAY_MS));
    await settle(() => void update.checkForUpdates('automatic'));
    expect(update.phase).toBe('idle');
    await settle(() => void update.checkForUpdates());
    expect(host.checks).toHaveLength(0);
    expect(update.phase).toBe('preview');
    expect(update.statusText).toBe('网页预览模式不检查客户端更新');
    expect(update.currentVersion).toBe('2.11.2'); // the interface's own version
  });
});

describe('checks', () => {
  it('run one at a time: a second request gets the running operation', async () => {
    renderProvider();
    let first!: Promise<void>;
    let second!: Promise<void>;
    let install!: Promise<void>;
    await settle(() => {
      first = update.checkForUpdates();
      second = update.checkForUpdates('automatic');
      install = update.installUpdate();
    });
    expect(second).toBe(first);
    expect(install).toBe(first);
    expect(host.checks).toHaveLength(1);
    await settle(() => host.checks[0].resolve(null));
    await first;
    await checkAnswering(null);
    expect(host.checks).toHaveLength(2);
  });

  it('show a failure of any kind with one message and close the prompt', async () => {
    renderProvider();
    await checkAnswering(offer());
    expect(dialog()).not.toBeNull();
    await checkAnswering(new Error('Download request failed with status: 500'));
    expect(dialog()).toBeNull();
    expect(update.phase).toBe('error');
    expect(update.statusText).toBe('暂时无法连接更新服务，请稍后重试');
    expect(update.statusTone).toBe('error');
    // The update found before is still known, so the way on is to try it again.
    expect(update.actionLabel).toBe('重新尝试');
  });

  it('present a new version, forget the no-update record and keep the newest handle only', async () => {
    localStorage.setItem(DESKTOP_UPDATE_LAST_NO_UPDATE_KEY, '1');
    renderProvider();
    await checkAnswering(offer(1, ' 2.12.0 ', '  1. 新的材质库\n2. 修复缓存统计\n'));
    expect(localStorage.getItem(DESKTOP_UPDATE_LAST_NO_UPDATE_KEY)).toBeNull();
    expect(update.hasUpdate).toBe(true);
    expect(update.availableVersion).toBe('2.12.0');
    expect(update.statusText).toBe('发现新版本 2.12.0');
    expect(screen.getByRole('heading', { name: '发现新版本 2.12.0' })).toBeTruthy();
    expect(screen.getByRole('region', { name: '本次更新' }).textContent).toBe(
      '1. 新的材质库\n2. 修复缓存统计',
    );

    await settle(() => fireEvent.click(button('稍后提醒')));
    await checkAnswering(offer(1)); // the same handle again: kept
    await checkAnswering(offer(2, '2.12.1'));
    expect(host.closed).toEqual([1]);
    await checkAnswering(null);
    expect(host.closed).toEqual([1, 2]);
    expect(update.hasUpdate).toBe(false);
    expect(dialog()).toBeNull();
  });

  it('release what they find after the provider has gone, and the held handle on leaving', async () => {
    const view = renderProvider();
    await checkAnswering(offer(4));
    await settle(() => void update.checkForUpdates());
    view.unmount();
    expect(host.closed).toEqual([4]);
    await settle(() => host.checks[1].resolve(offer(5)));
    expect(host.closed).toEqual([4, 5]);
  });
});

describe('installing', () => {
  async function offered() {
    const view = renderProvider();
    await checkAnswering(offer(3));
    await settle(() => fireEvent.click(button('立即更新')));
    expect(host.installs).toHaveLength(1);
    expect(host.installs[0].rid).toBe(3);
    return view;
  }

  const report = (event: DesktopUpdateDownloadEvent) =>
    settle(() => host.installs[0].report(event));
  const bar = () => screen.getByRole('progressbar', { name: '更新进度' });

  it('without a length sweeps until the download has finished, then installs and restarts', async () => {
    await offered();
    expect(update.statusText).toBe('正在下载更新');
    expect(button('正在下载').disabled).toBe(true);
    await report({ event: 'Started', contentLength: null });
    await report({ event: 'Progress', chunkLength: 65_536 });
    expect(update.progress).toBeUndefined();
    expect(bar().getAttribute('aria-valuenow')).toBeNull();
    expect(bar().className).toContain('update-prompt__bar--sweeping');

    await report({ event: 'Finished' });
    expect(update.phase).toBe('installing');
    expect(bar().getAttribute('aria-valuenow')).toBe('100');
    expect(screen.getByText('正在完成安装')).toBeTruthy();

    await settle(() => host.installs[0].resolve());
    expect(host.closed).toEqual([3]);
    expect(host.restarts).toHaveLength(1);
    expect(update.phase).toBe('restarting');
    expect(update.statusText).toBe('更新已安装，正在重新启动');
  });

  it('with a length counts the percentage', async () => {
    await offered();
    await report({ event: 'Started', contentLength: 2048 });
    expect(bar().getAttribute('aria-valuenow')).toBe('0');
    await report({ event: 'Progress', chunkLength: 1000 });
    expect(update.statusText).toBe('正在下载更新 49%');
    expect(screen.getByText('49%')).toBeTruthy();
  });

  it('that fails says so, keeps the update and can be tried again', async () => {
    await offered();
    await report({ event: 'Started', contentLength: 2048 });
    await settle(() => host.installs[0].reject('signature verification failed'));
    expect(update.phase).toBe('error');
    expect(update.progress).toBeUndefined();
    expect(screen.getByRole('alert').textContent).toBe('更新未完成，请检查网络后重试');
    expect(update.statusText).toBe('更新未完成，请检查网络后重试');
    expect(host.restarts).toHaveLength(0);
    expect(host.closed).toEqual([]);

    await settle(() => fireEvent.click(button('重新尝试')));
    expect(host.installs).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('asks for a restart by hand when the restart fails, and tries again on request', async () => {
    await offered();
    await settle(() => host.installs[0].resolve());
    await settle(() => host.restarts[0].reject('restart is not possible'));
    expect(update.phase).toBe('restartRequired');
    expect(update.statusText).toBe('更新已安装，请重新启动');
    expect(update.actionLabel).toBe('重新启动');
    expect(screen.getByRole('alert').textContent).toBe('更新已安装，请关闭并重新打开应用');
    expect(screen.getByText('更新已安装，请重新启动应用')).toBeTruthy();

    await settle(() => fireEvent.click(button('重新启动')));
    expect(host.restarts).toHaveLength(2);
    expect(host.installs).toHaveLength(1);
    expect(update.phase).toBe('restarting');

    await settle(() => host.restarts[1].reject('still not possible'));
    await settle(() => fireEvent.click(button('稍后重启')));
    expect(dialog()).toBeNull();
    expect(update.phase).toBe('restartRequired');
  });

  it('cannot be dismissed while it runs, by Escape or by the later button', async () => {
    await offered();
    expect(button('稍后提醒').disabled).toBe(true);
    await settle(() =>
      fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' }),
    );
    expect(dialog()).not.toBeNull();
    await settle(() => host.installs[0].reject('cut'));
    await settle(() => fireEvent.keyDown(document.body, { key: 'Escape' }));
    expect(dialog()).toBeNull();
  });

  it('from the profile opens the prompt again', async () => {
    renderProvider();
    await checkAnswering(offer(6));
    await settle(() => fireEvent.click(button('稍后提醒')));
    expect(dialog()).toBeNull();
    await settle(() => void update.installUpdate());
    expect(dialog()).not.toBeNull();
    expect(host.installs[0].rid).toBe(6);
  });

  it('does nothing without an update', async () => {
    renderProvider();
    await checkAnswering(null);
    await settle(() => void update.installUpdate());
    expect(host.installs).toHaveLength(0);
    expect(update.phase).toBe('latest');
  });
});

describe('full screen', () => {
  it('defers the prompt until full screen ends', async () => {
    renderProvider();
    await setFullscreen(true);
    await checkAnswering(offer());
    expect(dialog()).toBeNull();
    await setFullscreen(false);
    expect(dialog()).not.toBeNull();

    await setFullscreen(true);
    expect(dialog()).toBeNull();
    await setFullscreen(false);
    expect(dialog()).not.toBeNull();
  });

  it('brings back no prompt that was dismissed', async () => {
    renderProvider();
    await checkAnswering(offer());
    await settle(() => fireEvent.click(button('稍后提醒')));
    await setFullscreen(true);
    await setFullscreen(false);
    expect(dialog()).toBeNull();
  });

  it('forgets a deferred prompt when the next check finds nothing', async () => {
    renderProvider();
    await setFullscreen(true);
    await checkAnswering(offer());
    await checkAnswering(null);
    await setFullscreen(false);
    expect(dialog()).toBeNull();
  });
});

it('refuses the context outside the provider', () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  expect(() => render(<Probe />)).toThrow(
    'useDesktopUpdate must be used inside DesktopUpdateProvider',
  );
});
