import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

// The host's bridge world and page marker scripts (host/bridge/scripts/), run against a stand-in
// window: calls go from the marker's `invoke` through the bridge world to a recorded `fetch`.

const scripts = new URL('../../../host/bridge/scripts/', import.meta.url);
const ORIGIN = 'velmo://localhost';
const KEY = 'k3y.k3y.k3y.k3y.k3y.';

type Install = (...values: string[]) => void;
type FetchCall = { url: string; method: string; headers: Record<string, string>; body: unknown };
type Marker = {
  invoke(command: string, args?: unknown, body?: ArrayBuffer): Promise<unknown>;
};

function script(file: string, install: string) {
  const source = readFileSync(new URL(file, scripts), 'utf8');
  return new Function('window', 'location', 'globalThis', 'fetch', `${source}\nreturn ${install};`);
}

/** A window holding the marker and the bridge world; `answer` plays the host's ipc: scheme. */
function page(
  answer: (call: FetchCall) => Response | Promise<Response>,
  stageBody?: (body: ArrayBuffer) => string | null,
) {
  const window = Object.assign(new EventTarget(), {
    postMessage: () => {},
    ...(stageBody ? { __velmoStageBody: stageBody } : {}),
  } as Record<string, unknown>);
  window.top = window;
  const location = { origin: ORIGIN };
  const fetched: FetchCall[] = [];
  const fetch = async (url: string, init: RequestInit) => {
    const call = {
      url,
      method: init.method ?? 'GET',
      headers: init.headers as Record<string, string>,
      body: init.body,
    };
    fetched.push(call);
    return answer(call);
  };
  const world = {};
  (script('page_marker.js', 'installPageMarker')(window, location, window, fetch) as Install)(
    'main',
  );
  (script('bridge_world.js', 'installBridgeWorld')(window, location, world, fetch) as Install)(
    KEY,
    ORIGIN,
  );
  const marker = window.__VELMO_DESKTOP_BRIDGE__ as Marker;
  const bulkArrived = window.__velmoBulkArrived as (id: string, bytes: ArrayBuffer) => void;
  return { marker, fetched, bulkArrived };
}

const json = (value: unknown) =>
  new Response(JSON.stringify(value), { headers: { 'content-type': 'application/json' } });

describe('bridge scripts', () => {
  it('sends a call with the key to ipc://localhost and matches answers that come back out of order', async () => {
    const releases: Array<() => void> = [];
    const { marker, fetched } = page(
      (call) =>
        new Promise((resolve) =>
          releases.push(() => resolve(json({ command: call.url, args: call.body }))),
        ),
    );
    const first = marker.invoke('plugin:app|version', { a: 1 });
    const second = marker.invoke('complete_startup');
    expect(
      fetched.map((call) => [call.url, call.method, call.headers['x-velmo-bridge-key']]),
    ).toEqual([
      ['ipc://localhost/plugin%3Aapp%7Cversion', 'POST', KEY],
      ['ipc://localhost/complete_startup', 'POST', KEY],
    ]);
    releases.reverse().forEach((release) => release());
    await expect(first).resolves.toEqual({
      command: 'ipc://localhost/plugin%3Aapp%7Cversion',
      args: '{"a":1}',
    });
    await expect(second).resolves.toEqual({
      command: 'ipc://localhost/complete_startup',
      args: '{}',
    });
  });

  it('rejects with the host text of a refusal and with the failure of the request', async () => {
    const { marker } = page((call) => {
      if (call.url.endsWith('/offline')) throw new TypeError('Load failed');
      return new Response('Command x not allowed by ACL', { status: 403 });
    });
    await expect(marker.invoke('x')).rejects.toBe('Command x not allowed by ACL');
    await expect(marker.invoke('offline')).rejects.toBe('Load failed');
  });

  it('fails in the caller, sending nothing, when JSON cannot carry the arguments', async () => {
    const { marker, fetched } = page(() => json(null));
    await expect(marker.invoke('x', { size: 1n })).rejects.toBeInstanceOf(TypeError);
    expect(fetched).toEqual([]);
  });

  it('sends a binary body with the arguments in the query and answers bytes as bytes', async () => {
    const { marker, fetched } = page(
      () =>
        new Response(new Uint8Array([9, 8, 7]), {
          headers: { 'content-type': 'application/octet-stream' },
        }),
    );
    const answer = await marker.invoke(
      'automation_receive',
      { n: 'a&b' },
      new Uint8Array(4).buffer,
    );
    expect(fetched[0].url).toBe(
      'ipc://localhost/automation_receive?args=%7B%22n%22%3A%22a%26b%22%7D',
    );
    expect(fetched[0].headers['content-type']).toBe('application/octet-stream');
    expect(new Uint8Array(answer as ArrayBuffer)).toEqual(new Uint8Array([9, 8, 7]));
  });

  it('sends large bodies ahead through the extension and names them, the rest in the request', async () => {
    const staged: number[] = [];
    const { marker, fetched } = page(
      (call) => json(call.headers['x-velmo-staged-body'] ?? (call.body as ArrayBuffer).byteLength),
      (body) => {
        staged.push(body.byteLength);
        return body.byteLength === 70_000 ? null : `s${staged.length}`;
      },
    );
    await expect(marker.invoke('receive', {}, new ArrayBuffer(65_536))).resolves.toBe('s1');
    await expect(marker.invoke('receive', {}, new ArrayBuffer(65_535))).resolves.toBe(65_535);
    // The extension could not take it: the bytes go in the request as before.
    await expect(marker.invoke('receive', {}, new ArrayBuffer(70_000))).resolves.toBe(70_000);
    expect(staged).toEqual([65_536, 70_000]);
    expect(fetched.map((call) => [call.url, call.headers['content-type'], call.body])).toEqual([
      ['ipc://localhost/receive?args=%7B%7D', 'application/octet-stream', undefined],
      ['ipc://localhost/receive?args=%7B%7D', 'application/octet-stream', expect.any(ArrayBuffer)],
      ['ipc://localhost/receive?args=%7B%7D', 'application/octet-stream', expect.any(ArrayBuffer)],
    ]);
  });

  it('answers a bulk answer with the bytes the extension delivers, before or after it is named', async () => {
    const bulk = (id: string) =>
      new Response(JSON.stringify({ bulk: id }), {
        headers: { 'content-type': 'application/vnd.velmo.bulk+json' },
      });
    const { marker, bulkArrived } = page((call) => bulk(call.url.endsWith('/early') ? 'e' : 'l'));
    bulkArrived('e', new Uint8Array([1]).buffer);
    const early = await marker.invoke('early');
    const late = marker.invoke('late');
    await new Promise((resolve) => setTimeout(resolve, 0));
    bulkArrived('l', new Uint8Array([2, 2]).buffer);
    expect((early as ArrayBuffer).byteLength).toBe(1);
    expect(((await late) as ArrayBuffer).byteLength).toBe(2);
  });
});
