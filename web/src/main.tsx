// Entry of the front end. Until the application's real start-up and root are
// built, it shows the sign-in screen while signed out and a plain signed-in
// page with a sign-out button otherwise.
import { LoaderCircle } from 'lucide-react';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { useAuth, useOAuthCallbackListener } from './auth';
import './index.css';
import { SignInScreen } from './screens/sign-in';
import { Button } from './ui';

function SignedIn() {
  const { userEmail, signOut } = useAuth();
  return (
    <main className="flex h-full flex-col items-center justify-center gap-4 bg-background px-6">
      <img src="/talvexia-lockup.svg" alt="Talvexia" className="h-8" />
      <p className="text-center text-sm text-muted-foreground wrap-anywhere">Signed in{userEmail ? ` as ${userEmail}` : ''}</p>
      <Button onClick={() => void signOut()}>Sign out</Button>
    </main>
  );
}

function Entry() {
  const { isLoading, isAuthenticated } = useAuth();
  useOAuthCallbackListener();
  if (isLoading) {
    return (
      <div className="flex h-full items-center justify-center">
        <LoaderCircle aria-hidden="true" className="size-6 animate-spin text-primary" />
      </div>
    );
  }
  return isAuthenticated ? <SignedIn /> : <SignInScreen />;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Entry />
  </StrictMode>,
);
