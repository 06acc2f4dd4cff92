// The root's listener for sign-in links of our URL scheme, which the shell
// delivers as "oauth-callback".
import { useEffect } from 'react';
import { listen } from '../native';

export interface DeepLinkReceiver {
  acceptDeepLink(payload: unknown): Promise<void>;
}

export const oauthCallbackEvent = 'oauth-callback';

// Listens while the calling component is shown; a refused listening leaves
// links unheard, which the browser sign-in survives by its time limit.
export function useOAuthCallbackListenerOf(receiver: DeepLinkReceiver): void {
  useEffect(() => {
    let ended = false;
    let unlisten: (() => void) | null = null;
    listen<unknown>(oauthCallbackEvent, (event) => void receiver.acceptDeepLink(event.payload ?? '')).then(
      (stop) => {
        if (ended) stop();
        else unlisten = stop;
      },
      () => {},
    );
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [receiver]);
}
