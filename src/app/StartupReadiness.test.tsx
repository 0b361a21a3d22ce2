// @vitest-environment jsdom
import { render } from '@testing-library/react';
import { StrictMode } from 'react';
import { describe, expect, it, vi } from 'vitest';

const hostBridge = vi.hoisted(() => ({
  invoke: vi.fn(async () => null),
  isDesktopBridgePresent: vi.fn(() => true),
}));
vi.mock('../services/hostBridge', () => hostBridge);

const { StartupReadiness, createStartupCompletionHandler } = await import('./StartupReadiness');

describe('createStartupCompletionHandler', () => {
  it('never invokes outside the desktop host', () => {
    const invokeCommand = vi.fn(async () => null);
    const signal = createStartupCompletionHandler(invokeCommand);
    signal(false);
    signal(false);
    expect(invokeCommand).not.toHaveBeenCalled();
  });

  it('sends complete_startup once and swallows a rejection', async () => {
    const invokeCommand = vi.fn(async () => Promise.reject('main window is unavailable'));
    const signal = createStartupCompletionHandler(invokeCommand);
    signal(true);
    signal(true);
    await Promise.resolve();
    expect(invokeCommand).toHaveBeenCalledTimes(1);
    expect(invokeCommand).toHaveBeenCalledWith('complete_startup');
  });
});

describe('StartupReadiness', () => {
  it('signals once per page load even when mounted twice in development', () => {
    const first = render(
      <StrictMode>
        <StartupReadiness />
      </StrictMode>,
    );
    expect(first.container.innerHTML).toBe('');
    first.unmount();
    render(<StartupReadiness />);
    expect(hostBridge.invoke).toHaveBeenCalledTimes(1);
    expect(hostBridge.invoke).toHaveBeenCalledWith('complete_startup');
  });
});
