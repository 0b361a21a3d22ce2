/**
 * The refresh token in the system's secret store (desktop host only). Every read, write and
 * delete waits for the one before it, whatever its outcome, so they never overlap; a memory copy
 * spares the host a read once the token is known.
 */
import { invoke } from './hostBridge';
import { HOST_REPLY_MESSAGES, hostReply, StoredRefreshToken } from './hostReplies';

type MemoryCopy =
  { readonly known: false } | { readonly known: true; readonly token: string | null };

let memory: MemoryCopy = { known: false };
let queue: Promise<unknown> = Promise.resolve();

function enqueue<T>(operation: () => Promise<T>): Promise<T> {
  const run = queue.then(operation, operation);
  queue = run.catch(() => undefined);
  return run;
}

/** Host failures are error strings; callers show the message. */
function hostError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

export function readRefreshToken(): Promise<string | null> {
  return enqueue(async () => {
    if (memory.known) return memory.token;
    let reply: unknown;
    try {
      reply = await invoke('secure_refresh_token_get');
    } catch (reason) {
      throw hostError(reason);
    }
    const token = hostReply(StoredRefreshToken, reply, HOST_REPLY_MESSAGES.credentials);
    const usable = token === null || token.trim() === '' ? null : token;
    memory = { known: true, token: usable };
    return usable;
  });
}

/**
 * Stores the token. `stillWanted`, checked when the write's turn comes, lets a caller give the
 * write up when what it was for has gone meanwhile (a sign-out, another account).
 */
export function writeRefreshToken(token: string, stillWanted: () => boolean = () => true) {
  return enqueue(async () => {
    if (!stillWanted()) return false;
    const trimmed = token.trim();
    try {
      await invoke('secure_refresh_token_set', { token: trimmed });
    } catch (reason) {
      throw hostError(reason);
    }
    memory = { known: true, token: trimmed };
    return true;
  });
}

/** Forgets the memory copy at once; the host's deletion is queued and its failure ignored. */
export function deleteRefreshToken(): Promise<void> {
  memory = { known: false };
  return enqueue(async () => {
    try {
      await invoke('secure_refresh_token_delete');
      memory = { known: true, token: null };
    } catch {
      // The next read asks the host again.
    }
  });
}

/** Forgets the memory copy and the queue (tests only: each test stands up its own host). */
export function resetRefreshTokenStoreForTests(): void {
  memory = { known: false };
  queue = Promise.resolve();
}
