// Places of the main view's parts that are built elsewhere: the updater's menu
// entry and banner, the survey dialog and the automatic-applying panel. Each
// renders nothing here; the real component takes its place with the same
// properties.
import type { SubscriptionStatus } from '../../auth';
import type { JobViewModel, SurveyStatus } from '../../services/api';

export interface UpdateMenuEntryProps {
  onCloseMenu: () => void;
}
export function UpdateMenuEntry(_props: UpdateMenuEntryProps) {
  return null;
}

export function UpdateBanner() {
  return null;
}

export interface SurveyModalProps {
  status: SurveyStatus;
  onComplete: () => void;
}
export function SurveyModal(_props: SurveyModalProps) {
  return null;
}

export interface AutoApplyPanelProps {
  subscriptionStatus: SubscriptionStatus;
  canAutoApply?: boolean;
  hasVelkorAccess?: boolean;
  applyYourselfJobs?: readonly JobViewModel[];
  velkorPrice?: string | null;
  isBeta?: boolean;
  variant?: 'tab';
}
export function AutoApplyPanel(_props: AutoApplyPanelProps) {
  return null;
}
