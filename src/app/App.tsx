import { useEffect, useState } from 'react';
import { HashRouter } from 'react-router';

import { AppShell } from '../components/AppShell';
import { LoginPage } from '../pages/LoginPage';
import {
  currentAppSession,
  revalidateAppSession,
  subscribeAppSession,
  type AppSession,
} from '../services/appAuth';
import { DesktopUpdateProvider } from './DesktopUpdateProvider';
import { routedPaths, SHELL_ROUTES, ShellRoutes } from './routes';
import { startSessionRevalidation } from './sessionRevalidation';
import { ThemeProvider } from './ThemeProvider';
import { VideoDownloadProvider } from './VideoDownloadProvider';

/** Revalidates the session while there is one; restarts when its tokens or expiry change. */
function useSessionRevalidation(
  session: AppSession | null,
  onResult: (session: AppSession | null) => void,
) {
  const accessToken = session?.accessToken;
  const expiresAt = session?.expiresAt;
  const refreshToken = session?.refreshToken;
  useEffect(() => {
    const given = currentAppSession();
    if (given === null || accessToken === undefined) return undefined;
    return startSessionRevalidation({
      session: given,
      revalidate: revalidateAppSession,
      latestSession: currentAppSession,
      onResult,
    });
  }, [accessToken, expiresAt, refreshToken, onResult]);
}

const ROUTED_PATHS = routedPaths(SHELL_ROUTES);

/** Root of the interface: the sign-in page without a session, the shell and its pages with one. */
export function App() {
  const [session, setSession] = useState(currentAppSession);
  useEffect(() => subscribeAppSession(setSession), []);
  useSessionRevalidation(session, setSession);

  const signOut = () => {
    // The next sign-in starts at the home page.
    history.replaceState(null, '', '#/');
    setSession(null);
  };

  return (
    <ThemeProvider>
      <DesktopUpdateProvider>
        <VideoDownloadProvider>
          {session === null ? (
            <LoginPage onSignedIn={setSession} />
          ) : (
            <HashRouter>
              <AppShell user={session.user} routedPaths={ROUTED_PATHS}>
                <ShellRoutes
                  routes={SHELL_ROUTES}
                  context={{ user: session.user, logout: signOut }}
                />
              </AppShell>
            </HashRouter>
          )}
        </VideoDownloadProvider>
      </DesktopUpdateProvider>
    </ThemeProvider>
  );
}
