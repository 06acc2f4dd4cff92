// The application's own ten commands. A failed command rejects with the
// native side's plain error text (a string), unchanged.
import { invoke, type InvokeArgs } from './core';

function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

async function command<T>(name: string, args?: InvokeArgs): Promise<T> {
  try {
    return await invoke<T>(name, args);
  } catch (reason) {
    throw errorText(reason);
  }
}

export async function getCredential(key: string): Promise<string | null> {
  return (await command<string | null>('get_credential', { key })) ?? null;
}

export async function saveCredential(key: string, value: string): Promise<void> {
  await command('save_credential', { key, value });
}

export async function deleteCredential(key: string): Promise<void> {
  await command('delete_credential', { key });
}

export async function enableAutostart(): Promise<void> {
  await command('enable_autostart');
}

export async function disableAutostart(): Promise<void> {
  await command('disable_autostart');
}

export async function isAutostartEnabled(): Promise<boolean> {
  return (await command<boolean>('is_autostart_enabled')) === true;
}

// Resolves with the full sign-in redirect URL the loopback listener received.
export function waitForOauthCallback(): Promise<string> {
  return command<string>('wait_for_oauth_callback');
}

export async function setTrayTooltip(tooltip: string): Promise<void> {
  await command('set_tray_tooltip', { tooltip });
}

export async function initNotificationSystem(): Promise<void> {
  await command('init_notification_system');
}

export interface JobToast {
  title: string;
  body: string;
  imagePath?: string | null;
  notificationId?: number | null;
  jobId?: number | null;
  jobUrl?: string | null;
  companyName?: string | null;
  sentAt?: string | null;
}

// Every optional value the toast lacks goes as null.
export async function showWindowsNotification(toast: JobToast): Promise<void> {
  await command('show_windows_notification', {
    title: toast.title,
    body: toast.body,
    imagePath: toast.imagePath ?? null,
    notificationId: toast.notificationId ?? null,
    jobId: toast.jobId ?? null,
    jobUrl: toast.jobUrl ?? null,
    companyName: toast.companyName ?? null,
    sentAt: toast.sentAt ?? null,
  });
}
