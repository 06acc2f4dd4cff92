// One pushed job posting as a desktop toast: notification permission, the
// cached company logo, the toast text, and the native toast command, with a
// count of the toasts that failed in this page's life.
import { commands, notification } from '../native';
import { cacheCompanyLogo } from '../services/logo-cache';

// Fields other than the title and body as they came over the socket: a value
// of the wrong kind goes to the native side as null, so that its argument
// check never refuses the whole toast.
export interface JobToastInput {
  title: string;
  body: string;
  subtitle?: unknown;
  logoUrl?: unknown;
  jobUrl?: unknown;
  notificationId?: unknown;
  jobId?: unknown;
  companyName?: unknown;
  sentAt?: unknown;
}

// Failed toast commands in this page's life; the session summary reads it.
let toastErrorCount = 0;

export function getToastErrorCount(): number {
  return toastErrorCount;
}

// A non-empty text, else null.
function nonEmptyTextOrNull(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

// An id the native side reads as an integer; absent, 0 or anything else is null.
export function idOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isSafeInteger(value) && value !== 0 ? value : null;
}

// The subtitle, then " • " and the body when both are there.
export function toastText(subtitle: unknown, body: string): string {
  const lead = nonEmptyTextOrNull(subtitle);
  if (lead === null) return body;
  return body === '' ? lead : `${lead} \u2022 ${body}`;
}

// While the page has not decided, the notification plugin's answer counts.
async function permissionGranted(): Promise<boolean> {
  const page = Notification.permission;
  if (page !== 'default') return page === 'granted';
  return (await notification.isPermissionGranted()) === true;
}

// Asks the user whenever permission is not granted.
export async function ensureNotificationPermission(): Promise<boolean> {
  if (await permissionGranted()) return true;
  return (await Notification.requestPermission()) === 'granted';
}

export async function checkNotificationPermission(): Promise<boolean> {
  try {
    return await permissionGranted();
  } catch {
    return false;
  }
}

// Resolves when the toast command has answered, or at once without
// permission; rejects with the command's error text after counting it.
export async function showJobToast(input: JobToastInput): Promise<void> {
  // Does nothing once listening; after a failed registration it tries again.
  // Loaded on use: the click handler reads the auth store, which loads this module.
  void import('./notification-clicks').then(({ listenForNotificationClicks }) => listenForNotificationClicks());
  if (!(await ensureNotificationPermission())) return;
  const logoUrl = nonEmptyTextOrNull(input.logoUrl);
  const imagePath = logoUrl === null ? undefined : await cacheCompanyLogo(logoUrl);
  try {
    await commands.showWindowsNotification({
      title: input.title,
      body: toastText(input.subtitle, input.body),
      imagePath: imagePath ?? null,
      notificationId: idOrNull(input.notificationId),
      jobId: idOrNull(input.jobId),
      jobUrl: nonEmptyTextOrNull(input.jobUrl),
      companyName: nonEmptyTextOrNull(input.companyName),
      sentAt: nonEmptyTextOrNull(input.sentAt),
    });
  } catch (failure) {
    toastErrorCount += 1;
    throw failure;
  }
}
