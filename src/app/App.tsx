import { useEffect, useState } from 'react';

import { LoginPage } from '../pages/LoginPage';
import { ProfilePage } from '../pages/ProfilePage';
import {
  currentAppSession,
  revalidateAppSession,
  subscribeAppSession,
  type AppSession,
} from '../services/appAuth';
import { startSessionRevalidation } from './sessionRevalidation';
import { ThemeProvider } from './ThemeProvider';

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

/** Root of the interface: the sign-in page without a session, the signed-in side with one. */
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
      {session === null ? (
        <LoginPage onSignedIn={setSession} />
      ) : (
        <ProfilePage user={session.user} onLogout={signOut} />
      )}
    </ThemeProvider>
  );
}
