// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DesktopUpdatePhase } from '../services/desktopUpdateStatus';
import { DesktopUpdatePrompt, type DesktopUpdatePromptProps } from './DesktopUpdatePrompt';

let root: HTMLElement;
let pageButton: HTMLButtonElement;

beforeEach(() => {
  root = document.createElement('div');
  root.id = 'root';
  pageButton = document.createElement('button');
  pageButton.textContent = '检查更新';
  root.append(pageButton);
  document.body.append(root);
  pageButton.focus();
});

afterEach(() => {
  cleanup();
  document.body.replaceChildren();
});

function renderPrompt(props: Partial<DesktopUpdatePromptProps> = {}) {
  const all: DesktopUpdatePromptProps = {
    phase: 'available',
    currentVersion: '2.11.2',
    availableVersion: '2.12.0',
    onDismiss: vi.fn(),
    onConfirm: vi.fn(),
    ...props,
  };
  const view = render(<DesktopUpdatePrompt {...all} />);
  return {
    ...all,
    ...view,
    phase: (phase: DesktopUpdatePhase, more: Partial<DesktopUpdatePromptProps> = {}) =>
      view.rerender(<DesktopUpdatePrompt {...all} {...more} phase={phase} />),
  };
}

const dialog = () => screen.getByRole('dialog');
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const press = (key: string, shiftKey = false) =>
  fireEvent.keyDown(document.activeElement ?? document.body, { key, shiftKey });

describe('DesktopUpdatePrompt', () => {
  it('is a labelled modal dialog with the versions and the default notes', () => {
    renderPrompt({ currentVersion: '2.11.2', availableVersion: 'v2.12.0' });
    expect(dialog().getAttribute('aria-modal')).toBe('true');
    expect(dialog().parentElement?.parentElement).toBe(document.body);
    expect(screen.getByRole('dialog', { name: '发现新版本 v2.12.0' })).toBe(dialog());
    expect(screen.getByRole('group', { name: '版本变化' }).textContent).toBe(
      '当前版本v2.11.2最新版本v2.12.0',
    );
    expect(screen.getByRole('region', { name: '本次更新' }).textContent).toBe(
      '包含体验优化、稳定性改进与必要的安全更新。',
    );
    expect(screen.getByText(/^建议现在更新/).id).toBe(dialog().getAttribute('aria-describedby'));
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('makes the page inert while open, then gives it back with its focus', () => {
    const view = renderPrompt();
    expect(root.hasAttribute('inert')).toBe(true);
    expect(document.activeElement).toBe(button('立即更新'));
    view.unmount();
    expect(root.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe(pageButton);
  });

  it('leaves a root that was inert before as it was', () => {
    root.setAttribute('inert', '');
    renderPrompt().unmount();
    expect(root.hasAttribute('inert')).toBe(true);
  });

  it('cycles Tab and Shift+Tab through its enabled controls, from outside to the ends', () => {
    renderPrompt();
    const notes = screen.getByRole('region', { name: '本次更新' });
    const later = button('稍后提醒');
    const now = button('立即更新');
    const order = [notes, later, now];

    press('Tab');
    expect(document.activeElement).toBe(order[0]);
    press('Tab');
    press('Tab');
    press('Tab');
    expect(document.activeElement).toBe(order[0]);
    press('Tab', true);
    expect(document.activeElement).toBe(now);

    dialog().focus(); // focus on none of them
    press('Tab', true);
    expect(document.activeElement).toBe(now);
    dialog().focus();
    press('Tab');
    expect(document.activeElement).toBe(notes);
  });

  it('keeps keys to itself: the page hears none of them', () => {
    const heard = vi.fn();
    document.addEventListener('keydown', heard);
    const { onDismiss } = renderPrompt();
    press('ArrowRight');
    press('f');
    press('Escape');
    expect(heard).not.toHaveBeenCalled();
    expect(onDismiss).toHaveBeenCalledTimes(1);
    document.removeEventListener('keydown', heard);
  });

  it.each(['downloading', 'installing', 'restarting'] as const)(
    'cannot be dismissed while %s',
    (phase) => {
      const { onDismiss } = renderPrompt({ phase });
      press('Escape');
      expect(button('稍后提醒').disabled).toBe(true);
      expect(onDismiss).not.toHaveBeenCalled();
    },
  );

  it('moves focus to itself while busy and back to the primary button afterwards', () => {
    const view = renderPrompt();
    view.phase('downloading');
    expect(document.activeElement).toBe(dialog());
    expect(button('正在下载').disabled).toBe(true);
    view.phase('error', { errorMessage: '更新未完成，请检查网络后重试' });
    expect(document.activeElement).toBe(button('重新尝试'));
    expect(screen.getByRole('alert').textContent).toBe('更新未完成，请检查网络后重试');
  });

  it('takes focus itself when it opens busy', () => {
    renderPrompt({ phase: 'downloading' });
    expect(document.activeElement).toBe(dialog());
  });

  it.each([
    ['downloading', undefined, '正在下载更新', null],
    ['downloading', 37.6, '正在下载更新 38%38%', '38'],
    ['installing', 100, '正在完成安装100%', '100'],
    ['error', 12, '更新未完成12%', '12'],
  ] as const)('in %s at %s shows "%s"', (phase, progress, text, valueNow) => {
    renderPrompt({ phase, progress });
    const bar = screen.getByRole('progressbar', { name: '更新进度' });
    expect(bar.getAttribute('aria-valuenow')).toBe(valueNow);
    expect(bar.classList.contains('update-prompt__bar--sweeping')).toBe(valueNow === null);
    expect(bar.parentElement?.getAttribute('aria-live')).toBe('polite');
    expect(bar.previousElementSibling?.textContent).toBe(text);
  });

  it('offers a later restart once installed', () => {
    const { onDismiss, onConfirm } = renderPrompt({ phase: 'restartRequired', progress: 100 });
    fireEvent.click(button('稍后重启'));
    fireEvent.click(button('重新启动'));
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.getByText('更新已安装，请重新启动应用')).toBeTruthy();
  });
});
