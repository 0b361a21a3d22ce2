// A stand-in for the desktop host's page marker, for scenarios that show what only runs inside
// the host (the self-update). The page then takes itself for the desktop host: its HTTP, store
// and other host calls fail as they would with the host's services away, except those answered
// here. Calls named in `held` wait until the scenario settles them; host events are sent by the
// scenario too:
//
//   await installFakeDesktopHost(context, { held: ['plugin:updater|check'] });
//   await settleHostCall(page, 'plugin:updater|check', { value: offer });
//   await emitHostEvent(page, 'velmo-update-progress', { rid: 1, event: 'Finished' });

/** Runs in the page before its own scripts. */
function fakeMarker({ version, held }) {
  const channel = new MessageChannel();
  const calls = [];
  const waiting = [];
  const answers = {
    'plugin:app|version': { value: version },
    'plugin:resources|close': { value: null },
    complete_startup: { value: null },
    secure_refresh_token_get: { value: null },
  };
  const settle = ({ resolve, reject }, answer) =>
    answer.error === undefined ? resolve(answer.value ?? null) : reject(answer.error);

  globalThis.__fakeDesktopHost = {
    calls,
    emit: (event, payload) => channel.port1.postMessage({ event, payload }),
    waitingFor: (command) => waiting.some((call) => call.command === command),
    settle(command, answer) {
      const index = waiting.findIndex((call) => call.command === command);
      if (index < 0) throw new Error(`no ${command} call is waiting`);
      settle(waiting.splice(index, 1)[0], answer);
    },
  };
  globalThis.__VELMO_DESKTOP_BRIDGE__ = {
    label: 'main',
    connect: async () => channel.port2,
    invoke(command, args) {
      calls.push({ command, args });
      return new Promise((resolve, reject) => {
        if (held.includes(command)) waiting.push({ command, resolve, reject });
        else settle({ resolve, reject }, answers[command] ?? { error: `${command} is not here` });
      });
    },
  };
}

/** A signed-in dealer employee of dealer 2001, as the sign-in stores one (no refresh token). */
function signedIn() {
  localStorage.setItem(
    'velmo.desktop.app-session',
    JSON.stringify({
      accessToken: 'scenario-access-token',
      tokenType: 'Bearer',
      expiresAt: Date.now() + 60 * 60 * 1000,
      user: {
        userId: 1,
        tenantId: 101,
        tenantCode: 'velmo-east',
        tenantName: '维尔墨华东渠道',
        dealerId: 2001,
        dealerCode: 'SH-2001',
        dealerName: '维尔墨上海徐汇体验馆',
        username: 'chenyu',
        nickname: '陈予',
      },
    }),
  );
}

/** Every page of `context` runs as if inside the desktop host of `version`, signed in. */
export async function installFakeDesktopHost(context, { version = '2.11.2', held = [] } = {}) {
  await context.addInitScript(fakeMarker, { version, held });
  await context.addInitScript(signedIn);
}

export async function settleHostCall(page, command, answer) {
  await page.waitForFunction((name) => globalThis.__fakeDesktopHost.waitingFor(name), command);
  await page.evaluate(
    ([name, reply]) => globalThis.__fakeDesktopHost.settle(name, reply),
    [command, answer],
  );
}

export async function emitHostEvent(page, event, payload) {
  await page.evaluate(
    ([name, body]) => globalThis.__fakeDesktopHost.emit(name, body),
    [event, payload],
  );
}

/** The host commands the page has called so far, in order. */
export function hostCalls(page) {
  return page.evaluate(() => globalThis.__fakeDesktopHost.calls.map((call) => call.command));
}
