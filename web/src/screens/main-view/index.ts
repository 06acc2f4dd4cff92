// The main view: what the window shows while the user is signed in.
export { NotificationView } from './notification-view';
