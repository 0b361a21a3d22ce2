// Drives the download commands of the automation host from its main page: a private port to the
// bridge world carries the calls and records every host event, and the host's scripted save
// dialog (announced on its standard error) is answered with a path the caller chooses.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { buildDir, hostBinary, waitFor } from './harness.mjs';

export const STACK_PROXY = 'http://127.0.0.1:18443';
export const STACK_CONTROL = 'http://127.0.0.1:4096/__devstack/v1/';

// In the page: the port, the recorded events and the answers by call id.
const CONNECT = `
  const done = arguments[arguments.length - 1];
  const nonce = crypto.randomUUID();
  const receive = (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.type !== 'velmo-bridge-port') return;
    if (data.nonce !== nonce) return;
    window.removeEventListener('message', receive);
    const state = { port: event.ports[0], events: [], answers: {}, next: 0 };
    state.port.onmessage = (message) => {
      if (typeof message.data.id === 'number') state.answers[message.data.id] = message.data;
      else if (typeof message.data.event === 'string') state.events.push(message.data);
    };
    window.__downloadProbe = state;
    done(true);
  };
  window.addEventListener('message', receive);
  window.postMessage({ type: 'velmo-bridge-connect', nonce }, location.origin);
`;

/** The bytes the local stack serves at `url`, fetched by curl through its proxy. */
export function servedByStack(url) {
  return execFileSync(
    'curl',
    ['-sS', '--fail', '--proxy', STACK_PROXY, '--cacert', stackAuthority(), url],
    { maxBuffer: 256 << 20 },
  );
}

export const stackAuthority = () => join(buildDir, 'devstack/tls/ca.pem');

/** Sends a request to the stack's control endpoint; fails unless it is accepted. */
export async function stackControl(path, body = {}) {
  const response = await fetch(STACK_CONTROL + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
}

export async function connectDownloadProbe(host) {
  await host.executeAsync(CONNECT);
  let dialogsSeen = 0;

  /** Sends a call and gives its id at once. */
  const send = (command, args) =>
    host.execute(
      `const probe = window.__downloadProbe;
       const id = probe.next++;
       probe.port.postMessage({ id, command: arguments[0], args: arguments[1] });
       return id;`,
      [command, args],
    );
  /** The reply {value} or {error} to call `id`, once it has come. */
  const answer = (id, timeoutMs = 60_000, pollMs = undefined) =>
    waitFor(
      () => host.execute('return window.__downloadProbe.answers[arguments[0]] ?? false', [id]),
      `the answer to call ${id}`,
      timeoutMs,
      pollMs,
    );
  const call = async (command, args) => answer(await send(command, args));
  /** The progress events of one download, in the order they came. */
  const progressOf = (downloadId) =>
    host.execute(
      `return window.__downloadProbe.events
         .filter((e) => e.payload && e.payload.downloadId === arguments[0])
         .map((e) => ({ event: e.event, ...e.payload }));`,
      [downloadId],
    );
  /** Waits for the next save dialog and gives what it shows. */
  const nextDialog = async () => {
    const shown = await waitFor(() => {
      const lines = host.stderr().match(/velmo-automation: save-dialog .*/gu) ?? [];
      return lines.length > dialogsSeen ? lines[dialogsSeen] : null;
    }, 'a save dialog');
    dialogsSeen += 1;
    return JSON.parse(shown.slice('velmo-automation: save-dialog '.length));
  };
  /** Answers the dialog already shown with `path` (null: cancelled). */
  const answerDialog = async (path) => {
    const reply = await call('automation_answer_save_dialog', { path });
    if (reply.error !== undefined) throw new Error(reply.error);
  };
  /** Waits for the next dialog and answers it. */
  const choose = async (path) => {
    const shown = await nextDialog();
    await answerDialog(path);
    return shown;
  };
  return { send, answer, call, progressOf, nextDialog, answerDialog, choose };
}

/** The automation host's process id: the one running our binary with HOME set to `home`. */
export function automationHostPid(home) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/u.test(entry)) continue;
    try {
      const commandLine = readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      const environment = readFileSync(`/proc/${entry}/environ`, 'utf8');
      if (commandLine.startsWith(hostBinary) && environment.split('\0').includes(`HOME=${home}`)) {
        return Number(entry);
      }
    } catch {
      // a process that ended meanwhile, or another user's
    }
  }
  return null;
}
