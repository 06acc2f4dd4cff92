export { SubscriptionStatusBar, type SubscriptionStatusBarProps } from './subscription-status-bar';
