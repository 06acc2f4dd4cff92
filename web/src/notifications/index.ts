// The notification socket and the job toasts it shows.
export { NotificationSocket, notificationSocket, useNotificationSocket } from './notification-socket';
export type { NotificationListener, SessionCounters, SocketSnapshot, SocketState, UseNotificationSocket } from './notification-socket';
export { checkNotificationPermission, ensureNotificationPermission, getToastErrorCount, showJobToast } from './job-toast';
export { listenForNotificationClicks } from './notification-clicks';
export type { NotificationClickData } from './notification-clicks';
