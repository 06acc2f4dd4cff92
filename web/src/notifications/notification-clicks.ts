// A click on a job toast: recorded, then the window brought forward for users
// whose plan applies for them, or the posting opened in the browser for
// everybody else, then the notification marked read.
import { authStore } from '../auth';
import { getCurrentWindow, listen, shell } from '../native';
import { reportException, trackEvent } from '../services/analytics';
import { api } from '../services/api';

// The payload of "notification-clicked", as the native toast handler writes it.
export interface NotificationClickData {
  notification_id: number | null;
  job_id: number | null;
  job_url: string | null;
  company_name: string | null;
  sent_at: string | null;
}

export const notificationClickedEvent = 'notification-clicked';

// Seconds since the posting was sent; nothing for a time stamp that does not parse.
function latencySeconds(sentAt: string | null): { latency_seconds?: number } {
  const sent = sentAt ? Date.parse(sentAt) : NaN;
  return Number.isNaN(sent) ? {} : { latency_seconds: Math.round(Date.now() / 1_000 - sent / 1_000) };
}

// Each action fails on its own and is reported; the next one still runs.
export async function handleNotificationClick(click: Partial<NotificationClickData> | null): Promise<void> {
  const notification_id = click?.notification_id ?? null;
  const job_id = click?.job_id ?? null;
  const job_url = click?.job_url ?? null;
  const company_name = click?.company_name ?? null;
  const sent_at = click?.sent_at ?? null;
  const canAutoApply = authStore.getState().canAutoApply;

  trackEvent('Job Opened', {
    source: 'notification',
    notification_id,
    job_id,
    company_name,
    is_paid: canAutoApply,
    ...latencySeconds(sent_at),
  });

  if (canAutoApply === true) {
    try {
      const window = getCurrentWindow();
      await window.show();
      await window.setFocus();
    } catch (failure) {
      reportException(failure, { source: 'notification_click.focus_window', notification_id, job_id });
    }
  } else if (job_url) {
    try {
      await shell.openWebAddress(job_url);
    } catch (failure) {
      reportException(failure, { source: 'notification_click.open_url', notification_id, job_id });
    }
  }

  if (notification_id !== null && notification_id !== 0) {
    try {
      await api.notifications.markRead(notification_id);
    } catch (failure) {
      reportException(failure, { source: 'notification_click.mark_read', notification_id });
    }
  }
}

// Set while the listener is registered or on its way; later calls add no
// second one. A failed registration clears it, so the next toast tries again.
let clicksListened = false;

export function listenForNotificationClicks(): void {
  if (clicksListened) return;
  clicksListened = true;
  listen<NotificationClickData | null>(notificationClickedEvent, (event) => void handleNotificationClick(event.payload)).catch((failure) => {
    clicksListened = false;
    console.error('Toast clicks are not listened for; the next toast tries again:', failure);
  });
}
