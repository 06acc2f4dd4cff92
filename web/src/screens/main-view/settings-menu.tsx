// The gear's menu: open at login, updates, the beta users' subscription
// page, log out and quit.
import { exitApp, getCurrentWindow } from '../../native';
import { openInBrowser } from '../../native/shell';
import { webAppConfig } from '../../config';
import { UpdateMenuEntry } from '../updates';

const entryClass = 'flex w-full items-center justify-between px-3 py-2 text-left text-sm hover:bg-muted';

export interface SettingsMenuProps {
  autostartOn: boolean;
  onToggleAutostart: () => void;
  isBeta: boolean;
  onClose: () => void;
  onSignOut: () => void;
  // The last "Log Out" failed: the user is still signed in.
  signOutFailed: boolean;
}

export const signOutFailedText = 'Signing out failed. Please try again.';

export async function quitApp(): Promise<void> {
  try {
    await exitApp(0);
  } catch {
    await getCurrentWindow().close().catch(() => {});
  }
}

export function SettingsMenu({ autostartOn, onToggleAutostart, isBeta, onClose, onSignOut, signOutFailed }: SettingsMenuProps) {
  const closeThen = (action: () => void) => () => {
    onClose();
    action();
  };
  return (
    <>
      <div data-testid="menu-backdrop" className="fixed inset-0 z-40" onClick={onClose} />
      <div role="menu" className="absolute top-full right-0 z-50 mt-1 w-48 rounded-[4px] border border-border bg-white py-1 text-sm shadow-card">
        <button type="button" role="menuitemcheckbox" aria-checked={autostartOn} className={entryClass} onClick={onToggleAutostart}>
          Open at Login
          {autostartOn && <span className="text-primary">✓</span>}
        </button>
        <UpdateMenuEntry onCloseMenu={onClose} />
        {isBeta && (
          <button type="button" role="menuitem" className={entryClass} onClick={closeThen(() => void openInBrowser(webAppConfig.accountUrl))}>
            Manage Subscription
          </button>
        )}
        <div role="separator" className="my-1 h-px bg-border" />
        <button type="button" role="menuitem" className={entryClass} onClick={closeThen(onSignOut)}>
          Log Out
        </button>
        {signOutFailed && (
          <p role="alert" className="px-3 pb-2 text-xs text-destructive">
            {signOutFailedText}
          </p>
        )}
        <button type="button" role="menuitem" className={entryClass} onClick={() => void quitApp()}>
          Quit Talvexia
        </button>
      </div>
    </>
  );
}
