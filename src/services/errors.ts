/**
 * The one error type of the interface's services. `message` is Chinese text that pages show as is;
 * `code` is machine-readable and drives retry offers and special handling.
 */

export type ServiceErrorCode =
  | 'aborted'
  | 'authentication_failed'
  | 'bad_response'
  | 'camera_not_found'
  | 'invalid_configuration'
  | 'invalid_request'
  | 'malformed_stream'
  | 'offline'
  | 'rate_limited'
  | 'remote_error'
  | 'response_too_large'
  | 'service_unavailable'
  | 'timeout'
  | 'token_expired'
  | 'unsupported_schema'
  | 'untrusted_url';

export interface ServiceErrorOptions {
  readonly status?: number;
  readonly retryable?: boolean;
  readonly retryAfterSeconds?: number;
  readonly cause?: unknown;
}

export class ServiceError extends Error {
  /** A code of the closed list, or one a server sent (kept as the server spelled it). */
  readonly code: ServiceErrorCode | (string & {});
  readonly status: number | undefined;
  readonly retryable: boolean;
  readonly retryAfterSeconds: number | undefined;

  constructor(
    code: ServiceErrorCode | (string & {}),
    message: string,
    options: ServiceErrorOptions = {},
  ) {
    super(message, options.cause === undefined ? undefined : { cause: options.cause });
    this.name = 'ServiceError';
    this.code = code;
    this.status = options.status;
    this.retryable = options.retryable ?? false;
    this.retryAfterSeconds = options.retryAfterSeconds;
  }
}

export function isServiceError(error: unknown): error is ServiceError {
  return error instanceof ServiceError;
}

/** True for the platform's abort exception and for any error named "AbortError". */
export function isAbortError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  return (error as { name?: unknown }).name === 'AbortError';
}
