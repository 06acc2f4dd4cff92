// The main view's update entries: the settings menu's update item and the
// banner below the tabs. Both follow the updater service.
import { Check, Download, LoaderCircle } from 'lucide-react';
import { useUpdater } from '../../services/updater';
import { Button, cn } from '../../ui';

const entryClass = 'flex w-full items-center gap-2 px-3 py-2 text-left text-sm hover:bg-muted disabled:pointer-events-none';

export interface UpdateMenuEntryProps {
  // Closes the settings menu; only the install closes it.
  onCloseMenu: () => void;
}

export function UpdateMenuEntry({ onCloseMenu }: UpdateMenuEntryProps) {
  const { hasUpdate, updateInfo, isChecking, isUpToDate, checkForUpdates, downloadAndInstall } = useUpdater();
  if (hasUpdate && updateInfo) {
    return (
      <button
        type="button"
        role="menuitem"
        className={cn(entryClass, 'text-primary')}
        onClick={() => {
          onCloseMenu();
          void downloadAndInstall();
        }}
      >
        <Download aria-hidden="true" className="size-4" />
        Update to v{updateInfo.version}
      </button>
    );
  }
  return (
    <button type="button" role="menuitem" className={entryClass} disabled={isChecking} onClick={() => void checkForUpdates(false)}>
      {isChecking ? (
        <>
          <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
          Checking...
        </>
      ) : isUpToDate ? (
        <>
          <Check aria-hidden="true" className="size-4 text-primary" />
          Up to date
        </>
      ) : (
        'Check for Updates...'
      )}
    </button>
  );
}

export function UpdateBanner() {
  const { hasUpdate, updateInfo, isDownloading, downloadProgress, downloadAndInstall } = useUpdater();
  if (!isDownloading && !(hasUpdate && updateInfo)) return null;
  return (
    <div role="status" className="flex items-center justify-between gap-2 border-t-2 border-primary bg-muted px-3 py-2 text-xs">
      <span>{isDownloading ? `Downloading update... ${Math.round(downloadProgress)}%` : `Talvexia v${updateInfo!.version} is available`}</span>
      {!isDownloading && (
        <Button size="sm" onClick={() => void downloadAndInstall()}>
          Update Now
        </Button>
      )}
    </div>
  );
}
