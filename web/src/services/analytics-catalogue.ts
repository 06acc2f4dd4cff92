// Every event and every reported exception of the front end, with their
// properties. A property whose value is undefined is left out of the event.

type Id = number | null | undefined;
type Text = string | null | undefined;

export interface AnalyticsEvents {
  'App Opened': { platform: 'windows' };
  'Session Summary': { ws_reconnects: number; ws_auth_failures: number; toast_errors: number };
  'WebSocket State Change': { state: string; transition_number: number; prev_state?: string; reconnect_attempt?: number };
  'Job Opened':
    // `is_paid` is absent until the subscription check has answered.
    | { source: 'notification'; notification_id: Id; job_id: Id; company_name: Text; is_paid?: boolean; latency_seconds?: number }
    | { source: 'feed'; job_id: Id; company_name: Text; is_paid: boolean }
    | { source: 'context_menu'; job_id: Id; company_name: Text };
  'Job Downvoted': { source: 'feed'; job_id: Id; notification_id: Id; company_name: Text; job_title: Text; action: 'downvote' | 'undo' };
  'Job Shared': { source: 'feed'; job_id: Id; company_name: Text; copied: boolean };
  'Apply Tapped': { source: 'feed'; job_id: Id; company_name: Text; job_title: Text; resume_id: Id | string };
  'Feedback Sent': { source: 'system_tray'; platform: 'windows' };
  'Survey Shown': { platform: 'windows'; days_since_signup: number; attempt_number: number };
  'Velkor Tab Opened': { source: 'notification_view' };
  'Velkor Unlock Tapped': { source: 'velkor_tab_preview' };
  'Notifications Permission Status': { granted: boolean };
  'Notifications Permission Prompt': { granted: boolean };
  'Auth Error':
    | { stage: `cognito_${string}`; error_type: string; error_message: string; status_code: number | undefined }
    | { stage: 'oauth_token_exchange'; error_message: string; status_code: number }
    | { stage: 'workos_social_deeplink'; error_message: string };
}

export type AnalyticsEvent = keyof AnalyticsEvents;

// Events sent through trackStateChange, which adds `state` and `transition_number` itself.
export type StateChangeExtras = Omit<AnalyticsEvents['WebSocket State Change'], 'state' | 'transition_number'>;

export type ExceptionContext =
  | { source: 'notification_click.focus_window' | 'notification_click.open_url'; notification_id: Id; job_id: Id }
  | { source: 'notification_click.mark_read'; notification_id: Id }
  | { source: 'NotificationView.toggleNotInterested'; notification_id: Id; job_id: Id }
  | { source: 'NotificationView.handleApply'; job_id: Id }
  | { source: 'oauth_sign_in'; provider: 'google' | 'apple' }
  | { source: 'updater.download_and_install' | 'updater.relaunch' }
  | { component_stack: string; source: string; surface: 'windows_app' }
  // A failure of the analytics client itself, reported by the operation it broke.
  | { source: `analytics.${string}` };
