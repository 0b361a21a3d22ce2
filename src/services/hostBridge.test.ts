import { afterEach, describe, expect, it } from 'vitest';

import {
  DESKTOP_BRIDGE_MARKER,
  invoke,
  isDesktopBridgePresent,
  listen,
  resetHostBridgeForTests,
} from './hostBridge';
import { fakeBridgeMarker } from './testing/fakeBridgeMarker';

type Call = { id: number; command: string; args: Record<string, unknown>; body?: ArrayBuffer };

/** Stands in for the host's marker: answers calls through `answer`, can emit events. */
function installFakeBridge(answer: (call: Call) => { value?: unknown; error?: string }) {
  const channel = new MessageChannel();
  const calls: Call[] = [];
  channel.port1.onmessage = (event: MessageEvent<Call>) => {
    calls.push(event.data);
    channel.port1.postMessage({ id: event.data.id, ...answer(event.data) });
  };
  const marker = fakeBridgeMarker(channel.port2);
  let connects = 0;
  (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER] = {
    ...marker,
    connect: () => {
      connects += 1;
      return marker.connect();
    },
  };
  return {
    calls,
    connects: () => connects,
    emit: (event: string, payload: unknown) => channel.port1.postMessage({ event, payload }),
    close: () => channel.port1.close(),
  };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER];
  resetHostBridgeForTests();
});

describe('hostBridge', () => {
  it('is absent outside the desktop host and rejects calls there', async () => {
    expect(isDesktopBridgePresent()).toBe(false);
    await expect(invoke('complete_startup')).rejects.toBe(
      'the desktop host bridge is not available',
    );
  });

  it('resolves with the result and rejects with the host error string, without a port', async () => {
    const bridge = installFakeBridge((call) =>
      call.command === 'plugin:app|version'
        ? { value: '2.11.2' }
        : { error: `Command ${call.command} not found` },
    );
    await expect(invoke('plugin:app|version')).resolves.toBe('2.11.2');
    await expect(invoke('complete_startupX', { a: 1 })).rejects.toBe(
      'Command complete_startupX not found',
    );
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:app|version', {}],
      ['complete_startupX', { a: 1 }],
    ]);
    expect(bridge.connects()).toBe(0);
    bridge.close();
  });

  it('sends a binary body as bytes', async () => {
    const bridge = installFakeBridge((call) => ({ value: call.body?.byteLength ?? -1 }));
    const body = new Uint8Array([1, 2, 3, 4]).buffer;
    await expect(invoke('plugin:http|send', { rid: 1 }, body)).resolves.toBe(4);
    bridge.close();
  });

  it('delivers events by name until the listener unsubscribes, over one connection', async () => {
    const bridge = installFakeBridge(() => ({ value: null }));
    const seen: unknown[] = [];
    const unlisten = await listen('velmo-image-download-progress', (payload) => seen.push(payload));
    await listen('velmo-video-download-progress', () => {});
    bridge.emit('velmo-video-download-progress', { downloadId: 'v' });
    bridge.emit('velmo-image-download-progress', { downloadId: 'a' });
    await invoke('sync');
    unlisten();
    bridge.emit('velmo-image-download-progress', { downloadId: 'b' });
    await invoke('sync');
    expect(seen).toEqual([{ downloadId: 'a' }]);
    expect(bridge.connects()).toBe(1);
    bridge.close();
  });
});
