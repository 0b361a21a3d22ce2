import { afterEach, describe, expect, it } from 'vitest';

import {
  closeDesktopUpdate,
  downloadAndInstallDesktopUpdate,
  findDesktopUpdate,
  getDesktopVersion,
  isDesktopHostRuntime,
  relaunchDesktopApp,
  type DesktopUpdateDownloadEvent,
} from './desktopUpdater';
import { ServiceError } from './errors';
import { DESKTOP_BRIDGE_MARKER, resetHostBridgeForTests } from './hostBridge';
import { fakeBridgeMarker } from './testing/fakeBridgeMarker';

type Call = { id: number; command: string; args: Record<string, unknown> };
type Answer = { value?: unknown; error?: string };
type Host = { emit(event: string, payload: unknown): void };

/**
 * A host whose `answer` may emit events before it answers; `steps` records the marker's calls
 * in order (a connection for events is "connect").
 */
function installHost(answer: (call: Call, host: Host) => Answer) {
  const channel = new MessageChannel();
  const steps: string[] = [];
  const host: Host = { emit: (event, payload) => channel.port1.postMessage({ event, payload }) };
  channel.port1.onmessage = (event: MessageEvent<Call>) => {
    channel.port1.postMessage({ id: event.data.id, ...answer(event.data, host) });
  };
  const marker = fakeBridgeMarker(channel.port2);
  (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER] = {
    ...marker,
    connect: () => {
      steps.push('connect');
      return marker.connect();
    },
    invoke: (command: string, args: Record<string, unknown>) => {
      steps.push(`${command} ${JSON.stringify(args)}`);
      return marker.invoke(command, args);
    },
  };
  return { steps, host, close: () => channel.port1.close() };
}

let closeHost: () => void = () => undefined;

afterEach(() => {
  closeHost();
  delete (globalThis as Record<string, unknown>)[DESKTOP_BRIDGE_MARKER];
  resetHostBridgeForTests();
});

function withHost(answer: (call: Call, host: Host) => Answer) {
  const installed = installHost(answer);
  closeHost = installed.close;
  return installed;
}

describe('desktopUpdater outside the host', () => {
  it('knows it is not in the host and gives the fallback version', async () => {
    expect(isDesktopHostRuntime()).toBe(false);
    await expect(getDesktopVersion('2.11.2')).resolves.toBe('2.11.2');
  });
});

describe('desktopUpdater', () => {
  it.each([
    ['the host version', { value: '2.12.0' }, '2.12.0'],
    ['a blank answer', { value: ' ' }, '2.11.2'],
    ['a failure', { error: 'Command plugin:app|version not allowed by ACL' }, '2.11.2'],
  ])('reads the running version: %s', async (_case, answer, expected) => {
    withHost(() => answer);
    expect(isDesktopHostRuntime()).toBe(true);
    await expect(getDesktopVersion('2.11.2')).resolves.toBe(expected);
  });

  it('checks with the 20 s time-out and reads the pending update', async () => {
    const { steps } = withHost(() => ({
      value: { rid: 7, currentVersion: '2.11.2', version: '2.12.0', body: '修复', date: null },
    }));
    await expect(findDesktopUpdate()).resolves.toEqual({
      rid: 7,
      currentVersion: '2.11.2',
      version: '2.12.0',
      body: '修复',
    });
    expect(steps).toEqual(['plugin:updater|check {"timeout":20000}']);
  });

  it.each([
    ['no update', { value: null }, null],
    [
      'no notes',
      { value: { rid: 1, currentVersion: '2.11.2', version: '2.12.0', body: null } },
      {
        rid: 1,
        currentVersion: '2.11.2',
        version: '2.12.0',
      },
    ],
  ])('answers %s', async (_case, answer, expected) => {
    withHost(() => answer);
    await expect(findDesktopUpdate()).resolves.toEqual(expected);
  });

  it.each([
    ['no handle', { currentVersion: '2.11.2', version: '2.12.0' }],
    ['a blank version', { rid: 1, currentVersion: '2.11.2', version: '  ' }],
    ['a text', 'update'],
  ])('refuses a reply with %s as bad_response', async (_case, value) => {
    withHost(() => ({ value }));
    const failure = await findDesktopUpdate().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ServiceError);
    expect((failure as ServiceError).code).toBe('bad_response');
  });

  it('passes a failed check on with the host text', async () => {
    withHost(() => ({ error: 'Download request failed with status: 500' }));
    await expect(findDesktopUpdate()).rejects.toBe('Download request failed with status: 500');
  });

  it('listens before installing, passes on this update reports only and then stops', async () => {
    const { steps, host } = withHost((call, events) => {
      if (call.command !== 'plugin:updater|download_and_install') return { value: null };
      const report = (payload: unknown) => events.emit('velmo-update-progress', payload);
      report({ rid: 3, event: 'Started', data: { contentLength: null } });
      report({ rid: 4, event: 'Progress', data: { chunkLength: 99 } }); // another update
      report({ rid: 3, event: 'Progress', data: { chunkLength: 'many' } }); // malformed
      report({ rid: 3, event: 'Progress', data: { chunkLength: 512 } });
      report({ rid: 3, event: 'Finished' });
      return { value: null };
    });
    const seen: DesktopUpdateDownloadEvent[] = [];
    await downloadAndInstallDesktopUpdate({ rid: 3 }, (event) => seen.push(event));
    expect(steps).toEqual([
      'connect',
      'plugin:updater|download_and_install {"rid":3,"timeout":900000}',
    ]);
    expect(seen).toEqual([
      { event: 'Started', contentLength: null },
      { event: 'Progress', chunkLength: 512 },
      { event: 'Finished' },
    ]);

    // A late report reaches nobody.
    host.emit('velmo-update-progress', { rid: 3, event: 'Finished' });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen).toHaveLength(3);
  });

  it('stops listening when the installation fails, rejecting with the host text', async () => {
    const { host } = withHost(() => ({ error: 'signature verification failed' }));
    const seen: DesktopUpdateDownloadEvent[] = [];
    await expect(
      downloadAndInstallDesktopUpdate({ rid: 5 }, (event) => seen.push(event)),
    ).rejects.toBe('signature verification failed');
    host.emit('velmo-update-progress', { rid: 5, event: 'Finished' });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen).toEqual([]);
  });

  it('releases a pending update quietly and restarts through the process service', async () => {
    const { steps } = withHost((call) =>
      call.command === 'plugin:resources|close' ? { error: 'unknown resource' } : { value: null },
    );
    await expect(closeDesktopUpdate({ rid: 9 })).resolves.toBeUndefined();
    await expect(relaunchDesktopApp()).resolves.toBeUndefined();
    expect(steps).toEqual(['plugin:resources|close {"rid":9}', 'plugin:process|restart {}']);
  });

  it('passes a failed restart on', async () => {
    withHost(() => ({ error: 'restart is not possible' }));
    await expect(relaunchDesktopApp()).rejects.toBe('restart is not possible');
  });
});
