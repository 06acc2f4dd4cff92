// The one owner of the update state: checks, the download and install with
// progress, the restart into the new version, and the automatic runs that
// install without asking while the user is not looking at the window.
import { useSyncExternalStore } from 'react';
import { getCurrentWindow, relaunchApp, updater } from '../native';
import { reportException } from './analytics';
import type { ExceptionContext } from './analytics-catalogue';
import { createExternalStore } from './external-store';

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  body?: string;
}

export type UpdaterStatus =
  | { type: 'idle' }
  | { type: 'checking' }
  | { type: 'available'; info: UpdateInfo }
  | { type: 'up-to-date' }
  | { type: 'downloading'; progress: number }
  | { type: 'ready' }
  | { type: 'error'; message: string };

export type UpdaterListener = (status: UpdaterStatus) => void;

const upToDateMs = 3_000;
const firstRunMs = 5_000;
const periodMs = 1_800_000;

// Each update the plugin yields is a native record that lives until it is
// closed; the plugin closes an installed one itself, so a failed close is moot.
function release(update: updater.Update): void {
  update.close().catch(() => {});
}

function isSignatureFailure(error: unknown): boolean {
  return error instanceof Error && error.message.includes('signature');
}

export class UpdaterService {
  readonly #store = createExternalStore<UpdaterStatus>({ type: 'idle' }, { callOnSubscribe: true });
  autoUpdateCleanup: (() => void) | null = null;
  readonly #reported = new Set<string>();

  get status(): UpdaterStatus {
    return this.#store.get();
  }

  subscribe = (listener: UpdaterListener): (() => void) => this.#store.subscribe(listener);

  getStatus = (): UpdaterStatus => this.#store.get();

  setStatus(status: UpdaterStatus): void {
    this.#store.set(status);
  }

  reset(): void {
    this.setStatus({ type: 'idle' });
  }

  async checkForUpdates(silent = false): Promise<boolean> {
    // Once installed, the program on disk is the new one: a check would offer
    // the same update again to the still running old version.
    const { type } = this.status;
    if (type === 'checking' || type === 'downloading' || type === 'ready') return false;
    this.setStatus({ type: 'checking' });
    let update: updater.Update | null;
    try {
      update = await updater.check();
    } catch (error) {
      const message = error instanceof Error ? error.message : 'Update check failed';
      this.setStatus(silent && message.includes('fetch') ? { type: 'idle' } : { type: 'error', message });
      return false;
    }
    if (!update) {
      if (silent) {
        this.setStatus({ type: 'idle' });
      } else {
        this.setStatus({ type: 'up-to-date' });
        setTimeout(() => {
          if (this.status.type === 'up-to-date') this.reset();
        }, upToDateMs);
      }
      return false;
    }
    const { version, currentVersion, body } = update;
    release(update);
    this.setStatus({ type: 'available', info: body ? { version, currentVersion, body } : { version, currentVersion } });
    return true;
  }

  async isSafeToInstallUnattended(): Promise<boolean> {
    const window = getCurrentWindow();
    try {
      const [visible, minimized, focused] = await Promise.all([window.isVisible(), window.isMinimized(), window.isFocused()]);
      return !visible || minimized || !focused;
    } catch {
      return false;
    }
  }

  async downloadAndInstall(): Promise<void> {
    if (this.status.type !== 'available') return;
    const { info } = this.status;
    this.setStatus({ type: 'downloading', progress: 0 });
    let update: updater.Update | null = null;
    try {
      update = await updater.check();
      if (!update) throw new Error('Update no longer available');
      let downloaded = 0;
      let total = 0;
      await update.downloadAndInstall((event) => {
        if (event.event === 'Started') {
          total = event.data.contentLength ?? 0;
        } else if (event.event === 'Progress') {
          downloaded += event.data.chunkLength;
          this.setStatus({ type: 'downloading', progress: total > 0 ? (downloaded / total) * 100 : 0 });
        }
      });
    } catch (error) {
      if (update) release(update);
      if (isSignatureFailure(error)) this.#reportOnce(info.version, { source: 'updater.download_and_install' }, error);
      this.setStatus({ type: 'available', info });
      return;
    }
    this.setStatus({ type: 'ready' });
    try {
      await relaunchApp();
    } catch (error) {
      // Still the old program: the update is offered again, so the user can retry.
      this.#reportOnce(info.version, { source: 'updater.relaunch' }, error);
      this.setStatus({ type: 'available', info });
    }
  }

  // The same failure comes back at every automatic run, every 30 minutes:
  // one report per version is enough.
  #reportOnce(version: string, context: ExceptionContext, error: unknown): void {
    const key = `${context.source} ${version}`;
    if (this.#reported.has(key)) return;
    this.#reported.add(key);
    reportException(error, context);
  }

  startAutoUpdate(): () => void {
    const run = async () => {
      if ((await this.checkForUpdates(true)) && (await this.isSafeToInstallUnattended())) await this.downloadAndInstall();
    };
    const first = setTimeout(run, firstRunMs);
    const periodic = setInterval(run, periodMs);
    const cleanup = () => {
      clearTimeout(first);
      clearInterval(periodic);
      this.autoUpdateCleanup = null;
    };
    this.autoUpdateCleanup = cleanup;
    return cleanup;
  }

  stopAutoUpdate(): void {
    this.autoUpdateCleanup?.();
  }
}

export const updaterService = new UpdaterService();

export interface UseUpdater {
  status: UpdaterStatus;
  isChecking: boolean;
  isDownloading: boolean;
  hasUpdate: boolean;
  isReady: boolean;
  isUpToDate: boolean;
  error: string | null;
  updateInfo: UpdateInfo | null;
  downloadProgress: number;
  checkForUpdates: (silent?: boolean) => Promise<boolean>;
  downloadAndInstall: () => Promise<void>;
  reset: () => void;
}

export function useUpdaterOf(service: UpdaterService): UseUpdater {
  const status = useSyncExternalStore(service.subscribe, service.getStatus);
  return {
    status,
    isChecking: status.type === 'checking',
    isDownloading: status.type === 'downloading',
    hasUpdate: status.type === 'available',
    isReady: status.type === 'ready',
    isUpToDate: status.type === 'up-to-date',
    error: status.type === 'error' ? status.message : null,
    updateInfo: status.type === 'available' ? status.info : null,
    downloadProgress: status.type === 'downloading' ? status.progress : 0,
    checkForUpdates: (silent = false) => service.checkForUpdates(silent),
    downloadAndInstall: () => service.downloadAndInstall(),
    reset: () => service.reset(),
  };
}

export function useUpdater(): UseUpdater {
  return useUpdaterOf(updaterService);
}
