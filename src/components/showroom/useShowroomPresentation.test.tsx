// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  emitHostEvent,
  fakeHostBridge,
  hostEventListeners,
  resetFakeHostBridge,
} from '../../services/testing/fakeHostBridge';
import { useShowroomPresentation } from './useShowroomPresentation';

vi.mock(
  '../../services/hostBridge',
  async () => (await import('../../services/testing/fakeHostBridge')).fakeHostBridge,
);

let windowFullScreen = false;

async function emit(event: string, payload: unknown = {}) {
  await act(async () => emitHostEvent(event, payload));
}

const resized = () => emit('velmo://window/resized', { width: 1280, height: 800 });
const fullScreenChanged = (fullScreen: boolean) =>
  emit('velmo://window/full-screen-changed', { fullScreen });

beforeEach(() => {
  windowFullScreen = false;
  resetFakeHostBridge();
  fakeHostBridge.invoke.mockImplementation(async (command) => {
    if (command === 'plugin:window|is_fullscreen') return windowFullScreen;
    if (command === 'plugin:window|set_fullscreen') return null;
    throw new Error(`unexpected ${command}`);
  });
});
afterEach(cleanup);

async function mountPresenting() {
  const stage = { current: document.createElement('div') };
  const view = renderHook(() => useShowroomPresentation(stage));
  await vi.waitFor(() => expect(hostEventListeners('velmo://window/resized')).toBe(1));
  await act(() => view.result.current.toggle());
  expect(view.result.current).toMatchObject({ presenting: true, mode: 'native-window' });
  return view;
}

describe('full-screen presentation in the desktop host', () => {
  it('enters through the window and leaves it again', async () => {
    const view = await mountPresenting();
    expect(fakeHostBridge.invoke).toHaveBeenCalledWith('plugin:window|set_fullscreen', {
      value: true,
    });
    await act(() => view.result.current.toggle());
    expect(fakeHostBridge.invoke).toHaveBeenLastCalledWith('plugin:window|set_fullscreen', {
      value: false,
    });
    expect(view.result.current.presenting).toBe(false);
  });

  it('keeps presenting through a resize that comes before the window reports full screen', async () => {
    const view = await mountPresenting();
    await resized();
    expect(view.result.current.presenting).toBe(true);
  });

  it('ends when the window system leaves full screen by its own control', async () => {
    const view = await mountPresenting();
    windowFullScreen = true;
    await resized();
    expect(view.result.current.presenting).toBe(true);
    windowFullScreen = false;
    await resized();
    expect(view.result.current.presenting).toBe(false);
  });

  it('ends on the window reporting that it left full screen', async () => {
    const view = await mountPresenting();
    await fullScreenChanged(true);
    await fullScreenChanged(false);
    expect(view.result.current.presenting).toBe(false);
  });

  it('ignores a second request while the first is pending', async () => {
    let answer!: () => void;
    fakeHostBridge.invoke.mockImplementationOnce(
      () => new Promise((resolve) => (answer = () => resolve(null))),
    );
    const stage = { current: document.createElement('div') };
    const view = renderHook(() => useShowroomPresentation(stage));
    let first!: Promise<void>;
    act(() => {
      first = view.result.current.toggle();
    });
    expect(view.result.current).toMatchObject({ presenting: true, pending: true });
    await act(() => view.result.current.toggle());
    expect(fakeHostBridge.invoke).toHaveBeenCalledTimes(1);
    await act(async () => {
      answer();
      await first;
    });
    expect(view.result.current).toMatchObject({ presenting: true, pending: false });
  });

  it('falls back to the presentation inside the page when nothing else works', async () => {
    fakeHostBridge.invoke.mockRejectedValue(
      'the window system did not enter full screen within 3000 ms',
    );
    const stage = { current: document.createElement('div') };
    const view = renderHook(() => useShowroomPresentation(stage));
    await act(() => view.result.current.toggle());
    expect(view.result.current).toMatchObject({ presenting: true, mode: 'in-app' });
  });

  it('leaves full screen when the page goes away while presenting', async () => {
    const view = await mountPresenting();
    view.unmount();
    expect(fakeHostBridge.invoke).toHaveBeenLastCalledWith('plugin:window|set_fullscreen', {
      value: false,
    });
  });
});
