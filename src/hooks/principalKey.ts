import type { AppSession } from '../services/appAuth';

/**
 * Whose memories these are: tenant, dealer and user with their sorted roles and permissions, or
 * "anonymous". A token refresh keeps the key; a change of account, roles or permissions does not.
 */
export function principalKey(session: AppSession | null): string {
  if (session === null) return 'anonymous';
  const { tenantId, dealerId, userId, roles, permissions } = session.user;
  const sorted = (list: readonly string[] | undefined) => (list ? [...list].sort() : null);
  return JSON.stringify([tenantId, dealerId, userId, sorted(roles), sorted(permissions)]);
}
