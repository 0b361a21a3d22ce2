/**
 * Protected document files: authorised for the signed-in dealer with the access token, then
 * downloaded through a short-lived ticket address that never receives the token.
 */
import { authenticatedAppFetch, currentAppSession, velmoAppApiUrl } from './appAuth';
import { ServiceError } from './errors';
import { createRequestAbortContext, mapNetworkError, readResponseText } from './http';
import { mediaTypeOf, readLimitedBody } from './publicContentAssets';
import { nativeAwareFetch } from './runtime';
import { isJsonObject } from './validation';

const ASSET_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const AUTHORISATION_TIMEOUT_MS = 20_000;
const AUTHORISATION_BYTE_LIMIT = 64 * 1024;
const DOWNLOAD_TIMEOUT_MS = 60_000;

export const PRIVATE_ASSET_MESSAGES = {
  invalidId: '私有资源标识无效',
  signIn: '请登录后查看此资料',
  accountChanged: '登录状态已变化，资料已关闭',
  notAllowed: '当前无权读取此资料',
  invalidAuthorisation: '私有资源授权地址无效',
  unavailable: '受保护资料暂时无法读取',
  wrongType: '受保护资料格式不正确',
  tooLarge: '资料文件超过允许大小',
} as const;

export interface PrivateContentAsset {
  readonly bytes: Uint8Array;
  readonly mediaType: string;
}

export function isPrivateAssetId(text: string): boolean {
  return ASSET_ID.test(text);
}

type Account = readonly [number, number, number];

function currentAccount(): Account | null {
  const user = currentAppSession()?.user;
  return user === undefined ? null : [user.userId, user.tenantId, user.dealerId];
}

function checkSameAccount(account: Account): void {
  const now = currentAccount();
  if (now === null || now.some((part, index) => part !== account[index])) {
    throw new ServiceError('authentication_failed', PRIVATE_ASSET_MESSAGES.accountChanged);
  }
}

/**
 * The download address the service answered, accepted only as this API's own download route for
 * the asset with a ticket: anything else could hand the file request to another server.
 */
export function authorisedDownloadUrl(answer: unknown, assetId: string): URL {
  const invalid = () =>
    new ServiceError('bad_response', PRIVATE_ASSET_MESSAGES.invalidAuthorisation);
  if (!isJsonObject(answer) || answer.assetId !== assetId || typeof answer.url !== 'string') {
    throw invalid();
  }
  let url: URL;
  try {
    url = new URL(answer.url);
  } catch {
    throw invalid();
  }
  const expected = new URL(velmoAppApiUrl(`content/assets/${assetId}/download`));
  if (
    url.origin !== expected.origin ||
    url.pathname !== expected.pathname ||
    url.username !== '' ||
    url.password !== '' ||
    url.href.includes('#') ||
    (url.searchParams.get('ticket') ?? '') === ''
  ) {
    throw invalid();
  }
  return url;
}

async function authorise(assetId: string): Promise<URL> {
  const context = createRequestAbortContext(AUTHORISATION_TIMEOUT_MS);
  try {
    const response = await authenticatedAppFetch(
      velmoAppApiUrl(`content/assets/${assetId}/authorize`),
      {
        method: 'POST',
        headers: { Accept: 'application/json' },
        cache: 'no-store',
        signal: context.signal,
      },
    );
    if (!response.ok) {
      await response.body?.cancel().catch(() => undefined);
      throw new ServiceError('authentication_failed', PRIVATE_ASSET_MESSAGES.notAllowed, {
        status: response.status,
      });
    }
    let answer: unknown;
    try {
      answer = JSON.parse(await readResponseText(response, AUTHORISATION_BYTE_LIMIT));
    } catch (error) {
      throw new ServiceError('bad_response', PRIVATE_ASSET_MESSAGES.invalidAuthorisation, {
        cause: error,
      });
    }
    return authorisedDownloadUrl(answer, assetId);
  } catch (error) {
    throw mapNetworkError(error, context, PRIVATE_ASSET_MESSAGES.notAllowed);
  } finally {
    context.cleanup();
  }
}

export async function fetchPrivateContentAsset(
  assetId: string,
  expectedMediaType: string,
  byteLimit: number,
): Promise<PrivateContentAsset> {
  if (!isPrivateAssetId(assetId)) {
    throw new ServiceError('invalid_request', PRIVATE_ASSET_MESSAGES.invalidId);
  }
  const account = currentAccount();
  if (account === null)
    throw new ServiceError('authentication_failed', PRIVATE_ASSET_MESSAGES.signIn);

  const downloadUrl = await authorise(assetId);
  checkSameAccount(account);
  const context = createRequestAbortContext(DOWNLOAD_TIMEOUT_MS);
  try {
    // Never with the token: a redirect to storage must not receive it.
    const response = await nativeAwareFetch(downloadUrl.href, {
      credentials: 'omit',
      redirect: 'follow',
      cache: 'no-store',
      signal: context.signal,
    });
    checkSameAccount(account);
    if (!response.ok || response.body === null) {
      await response.body?.cancel().catch(() => undefined);
      throw new ServiceError('service_unavailable', PRIVATE_ASSET_MESSAGES.unavailable, {
        status: response.status,
        retryable: true,
      });
    }
    const mediaType = mediaTypeOf(response);
    const expected = expectedMediaType.trim().toLowerCase();
    if (expected !== '' && mediaType !== expected) {
      await response.body.cancel().catch(() => undefined);
      throw new ServiceError('bad_response', PRIVATE_ASSET_MESSAGES.wrongType);
    }
    const bytes = await readLimitedBody(response, byteLimit, PRIVATE_ASSET_MESSAGES.tooLarge);
    checkSameAccount(account);
    return { bytes, mediaType: mediaType === '' ? expected : mediaType };
  } catch (error) {
    throw mapNetworkError(error, context, PRIVATE_ASSET_MESSAGES.unavailable);
  } finally {
    context.cleanup();
  }
}
