/**
 * Opening the AI design tools: inside the desktop host a portal window through the host's portal
 * commands (奥设计 with the account's credentials and session scope), in a browser a new tab. Every
 * asynchronous step is followed by the session guard, so a window opened for an account that signed
 * out meanwhile is closed at once.
 */
import { deploymentProfile } from '../config/profile';
import { currentAppSession, VELMO_APP_API_BASE_URL } from './appAuth';
import { ServiceError } from './errors';
import { invoke, isDesktopBridgePresent } from './hostBridge';
import {
  requestOruCredentials,
  shouldUseManualOruLogin,
  type OruCredentials,
} from './oruCredentials';

export type AiPortalId = 'dreamer' | 'oru-design';

/** Each tool's page, opened in a new tab when the interface runs in a browser. */
export const AI_PORTAL_WEB_ADDRESSES: Readonly<Record<AiPortalId, string>> = {
  dreamer: `${deploymentProfile.designService.inspirationOrigin}/dreamer/`,
  'oru-design': `${deploymentProfile.designService.editorOrigin}/editor/design`,
};

export interface OruSessionScope {
  readonly tenantId: number;
  readonly dealerId: number;
  readonly userId: number;
  readonly credentialVersion: number;
  readonly apiOrigin: string;
}

export interface PortalOpeningDependencies {
  readonly requestCredentials?: () => Promise<OruCredentials>;
  readonly openInBrowser?: (address: string) => void;
}

const SIGNED_OUT = '登录状态已失效，请重新登录后再打开奥设计';
const SESSION_CHANGED = '登录状态已发生变化，请重新打开奥设计';

function openInNewTab(address: string): void {
  // With "noopener" the browser gives no window back: that is not a failure.
  window.open(address, '_blank', 'noopener,noreferrer');
}

function sessionScope(): OruSessionScope {
  const session = currentAppSession();
  if (session === null) throw new ServiceError('authentication_failed', SIGNED_OUT);
  const { tenantId, dealerId, userId } = session.user;
  return {
    tenantId,
    dealerId,
    userId,
    credentialVersion: 0,
    apiOrigin: new URL(VELMO_APP_API_BASE_URL).origin,
  };
}

function sameAccount(scope: OruSessionScope): boolean {
  const user = currentAppSession()?.user;
  return (
    user !== undefined &&
    user.tenantId === scope.tenantId &&
    user.dealerId === scope.dealerId &&
    user.userId === scope.userId
  );
}

/** Closes the 奥设计 window and fails when the signed-in account is no longer the scope's. */
async function guardClosing(scope: OruSessionScope): Promise<void> {
  if (sameAccount(scope)) return;
  await invoke('close_oru_portal').catch(() => undefined);
  throw new ServiceError('authentication_failed', SESSION_CHANGED);
}

async function openOruDesign(requestCredentials: () => Promise<OruCredentials>): Promise<void> {
  const scope = sessionScope();
  if (!sameAccount(scope)) throw new ServiceError('authentication_failed', SESSION_CHANGED);
  const focused = await invoke<boolean>('focus_existing_oru_portal', { sessionScope: scope });
  await guardClosing(scope);
  if (focused === true) return;
  try {
    const { username, password, credentialVersion } = await requestCredentials();
    await guardClosing(scope);
    await invoke('open_ai_portal', {
      portal: 'oru-design',
      credentials: { username, password },
      sessionScope: { ...scope, credentialVersion },
    });
    await guardClosing(scope);
  } catch (error) {
    if (!shouldUseManualOruLogin(error)) throw error;
    await guardClosing(scope);
    await invoke('open_ai_portal', {
      portal: 'oru-design',
      credentials: null,
      sessionScope: scope,
    });
    await guardClosing(scope);
  }
}

/** Opens a tool's window (or tab); fails with a ServiceError or the host's refusal text. */
export async function openAiPortal(
  portal: AiPortalId,
  dependencies: PortalOpeningDependencies = {},
): Promise<void> {
  if (!isDesktopBridgePresent()) {
    (dependencies.openInBrowser ?? openInNewTab)(AI_PORTAL_WEB_ADDRESSES[portal]);
    return;
  }
  if (portal === 'dreamer') {
    await invoke('open_ai_portal', { portal: 'dreamer', credentials: null, sessionScope: null });
    return;
  }
  await openOruDesign(dependencies.requestCredentials ?? (() => requestOruCredentials()));
}
