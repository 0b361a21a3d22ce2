/**
 * The signed-in user's 奥设计 account, fetched from the application API right before a portal window
 * opens. The answer is a secret: callers keep it in the locals of one open operation and hand it to
 * the host once; it is never stored, logged or shown.
 */
import { authenticatedAppFetch, velmoAppApiUrl } from './appAuth';
import { ServiceError } from './errors';
import { gatewayHttpError, mapNetworkError, readResponseText } from './http';
import { isJsonObject, numberValue, parseJson, rawStringValue } from './validation';

export interface OruCredentials {
  readonly username: string;
  readonly password: string;
  readonly credentialVersion: number;
}

export interface OruCredentialsRequestOptions {
  readonly fetch?: (input: string, init: RequestInit) => Promise<Response>;
  readonly signal?: AbortSignal;
}

const ANSWER_BYTE_LIMIT = 8_192;
const MAX_CREDENTIAL_VERSION = 4_294_967_295;
const MANUAL_SIGN_IN_CODES: ReadonlySet<string> = new Set([
  'oru_credentials_not_configured',
  'oru_credentials_unavailable',
]);

const badResponse = (message: string, cause?: unknown) =>
  new ServiceError('bad_response', message, cause === undefined ? {} : { cause });

function secretField(value: unknown, field: string, maxLength: number): string {
  const text = rawStringValue(value, field, { maxLength });
  if (text.trim() === '' || text.includes('\0')) throw badResponse(`响应字段 ${field} 无效`);
  return text;
}

export function decodeOruCredentials(answer: unknown): OruCredentials {
  if (!isJsonObject(answer)) throw badResponse('奥设计账号响应格式无效');
  const credentials = answer.credentials;
  if (!isJsonObject(credentials)) throw badResponse('奥设计账号响应缺少凭据信息');
  return {
    username: secretField(credentials.username, 'credentials.username', 256),
    password: secretField(credentials.password, 'credentials.password', 512),
    credentialVersion: numberValue(answer.credentialVersion, 'credentialVersion', {
      integer: true,
      minimum: 1,
      maximum: MAX_CREDENTIAL_VERSION,
    }),
  };
}

/** Whether the page should open a 奥设计 window without automatic sign-in after this error. */
export function shouldUseManualOruLogin(error: unknown): boolean {
  return error instanceof ServiceError && MANUAL_SIGN_IN_CODES.has(error.code);
}

export async function requestOruCredentials(
  options: OruCredentialsRequestOptions = {},
): Promise<OruCredentials> {
  const send = options.fetch ?? authenticatedAppFetch;
  const context = { signal: options.signal ?? new AbortController().signal, timedOut: false };
  let response: Response;
  try {
    response = await send(velmoAppApiUrl('integrations/oru/credentials'), {
      method: 'POST',
      headers: {
        Accept: 'application/json',
        'Cache-Control': 'no-store',
        'Content-Type': 'application/json',
        Pragma: 'no-cache',
      },
      body: '{}',
      cache: 'no-store',
      credentials: 'omit',
      redirect: 'error',
      referrerPolicy: 'no-referrer',
      ...(options.signal === undefined ? {} : { signal: options.signal }),
    });
  } catch (error) {
    throw mapNetworkError(error, context, '奥设计账号服务暂时不可用');
  }
  if (!response.ok) throw await gatewayHttpError(response, '奥设计账号服务暂时不可用');
  const contentType = (response.headers.get('content-type') ?? '').toLowerCase();
  if (!contentType.includes('application/json')) {
    await response.body?.cancel().catch(() => undefined);
    throw badResponse('奥设计账号服务响应格式无效');
  }
  let text: string;
  try {
    text = await readResponseText(response, ANSWER_BYTE_LIMIT);
  } catch (error) {
    throw mapNetworkError(error, context, '奥设计账号服务暂时不可用');
  }
  return decodeOruCredentials(parseJson(text, '奥设计账号响应不是有效 JSON'));
}
