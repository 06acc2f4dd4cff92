// The window's content while the user is signed in: the header with the two
// tabs, dashboard and settings, the banners, the feedback box above the job
// feed, the automatic-applying panel, the subscription bar, the update banner
// and the survey.
import { Bell, BellOff, House, Settings, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { plansBannerText, useAuth } from '../../auth';
import { webAppConfig } from '../../config';
import { notificationSocket, useNotificationSocket } from '../../notifications';
import { trackEvent } from '../../services/analytics';
import { api, type SurveyStatus } from '../../services/api';
import { useAutoApply } from '../../services/auto-apply-toggle';
import { TabButton } from '../../ui';
import { AutoApplyPanel } from '../auto-apply';
import { FeedList, installFocusRefresh, useJobFeed } from '../feed';
import { useApplyFlow } from '../job-card';
import { SubscriptionStatusBar } from '../status-bar';
import { SurveyModal } from '../survey';
import { UpdateBanner } from '../updates';
import { useAutostart } from './autostart';
import { useBannerDismissal } from './banner-dismissal';
import { FeedbackBox, useFeedbackGlow } from './feedback-box';
import { usePushPermission } from './push-permission';
import { openInBrowser } from '../../native/shell';
import { SettingsMenu } from './settings-menu';

export const pushBannerKey = 'pushBannerDismissedAt';
export const plansBannerKey = 'plansBannerDismissedAt';

type Tab = 'notifications' | 'velkor';

const iconButtonClass = 'rounded-[4px] p-1.5 text-muted-foreground hover:bg-muted';
const stripClass = 'flex items-center gap-2 bg-muted px-3 py-1.5';

function DismissButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" aria-label="Dismiss" className="text-muted-foreground" onClick={onClick}>
      <X aria-hidden="true" className="size-3.5" />
    </button>
  );
}

export function NotificationView() {
  const auth = useAuth();
  useNotificationSocket();
  const { enabled: autoApplyOn } = useAutoApply();
  const [glow, glowFeedback] = useFeedbackGlow();
  const applying = useApplyFlow();
  const feed = useJobFeed({ isPaid: () => auth.canAutoApply === true, glowFeedback, loadResumes: () => void applying.loadResumes() });
  const autostart = useAutostart();
  const permission = usePushPermission();
  const [pushDismissed, dismissPush] = useBannerDismissal(pushBannerKey);
  const [plansDismissed, dismissPlans] = useBannerDismissal(plansBannerKey);
  const [tab, setTab] = useState<Tab>('notifications');
  const [tabDecided, setTabDecided] = useState(false);
  // Raised by each click on Notifications; the list goes to its top once the panel shows.
  const [scrollToTop, setScrollToTop] = useState(0);
  const [menuOpen, setMenuOpen] = useState(false);
  const [signOutFailed, setSignOutFailed] = useState(false);
  const [survey, setSurvey] = useState<SurveyStatus | null>(null);
  const [surveyShown, setSurveyShown] = useState(false);
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    const stopAutostart = autostart.check();
    void api.surveys.getStatus().then(
      (status) => {
        if (!live || !status.should_show) return;
        trackEvent('Survey Shown', { platform: 'windows', days_since_signup: status.days_since_signup, attempt_number: status.attempt_number });
        setSurvey(status);
        setSurveyShown(true);
      },
      () => {},
    );
    void applying.loadJobApplications();
    const stopWatching = permission.watch();
    const stopFocusRefresh = installFocusRefresh(feed.loadFeed);
    const stopPushRefresh = notificationSocket.onNotification(() => void feed.refreshFromPush());
    return () => {
      live = false;
      stopAutostart();
      stopWatching();
      stopFocusRefresh();
      stopPushRefresh();
    };
    // Once per view: the functions used here keep their identity or read the latest state.
  }, []);

  // Decided while rendering, so the first frame after the check already shows the right tab.
  if (!tabDecided && auth.subscriptionStatus !== 'checking') {
    setTabDecided(true);
    if (auth.canAutoApply || auth.hasVelkorAccess) setTab('velkor');
  }

  // A hidden panel's list ignores its scroll position in the web view: set it once shown.
  useLayoutEffect(() => {
    if (scrollToTop && listRef.current) listRef.current.scrollTop = 0;
  }, [scrollToTop]);

  const applyYourselfJobs = useMemo(() => feed.jobs.filter((job) => !job.isApplySupported && !job.isNotInterested), [feed.jobs]);

  const showPushBanner = permission.confirmed !== true && !pushDismissed;
  const showPlansBanner = !['checking', 'error', 'active'].includes(auth.subscriptionStatus) && !auth.isBeta && !plansDismissed;

  return (
    <div className="flex h-screen flex-col bg-background">
      <header className="flex items-center justify-between border-b border-border bg-white px-3 py-2">
        <div role="tablist" className="flex gap-4">
          <TabButton
            title="Velkor"
            isSelected={tab === 'velkor'}
            statusOn={autoApplyOn}
            onClick={() => {
              setTab('velkor');
              trackEvent('Velkor Tab Opened', { source: 'notification_view' });
            }}
          />
          <TabButton
            title="Notifications"
            isSelected={tab === 'notifications'}
            onClick={() => {
              setTab('notifications');
              setScrollToTop((count) => count + 1);
            }}
          />
        </div>
        <div className="relative flex items-center gap-1">
          <button type="button" title="Open Dashboard" aria-label="Open Dashboard" className={iconButtonClass} onClick={() => void openInBrowser(webAppConfig.dashboardUrl)}>
            <House aria-hidden="true" className="size-[18px]" />
          </button>
          <button type="button" title="Settings" aria-label="Settings" aria-expanded={menuOpen} className={iconButtonClass} onClick={() => setMenuOpen(!menuOpen)}>
            <Settings aria-hidden="true" className="size-[18px]" />
          </button>
          {menuOpen && (
            <SettingsMenu
              autostartOn={autostart.on}
              onToggleAutostart={() => void autostart.toggle()}
              isBeta={auth.isBeta}
              onClose={() => setMenuOpen(false)}
              onSignOut={() => {
                setSignOutFailed(false);
                // Still signed in: the menu comes back to say so.
                auth.signOut().catch(() => {
                  setSignOutFailed(true);
                  setMenuOpen(true);
                });
              }}
              signOutFailed={signOutFailed}
            />
          )}
        </div>
      </header>

      {showPushBanner && (
        <div className={stripClass}>
          <BellOff aria-hidden="true" className="size-3.5 shrink-0 text-muted-foreground" />
          <span className="truncate text-xs text-muted-foreground">Push is off. Job alerts won't reach this PC.</span>
          <span className="flex-1" />
          <button type="button" className="text-xs font-medium text-primary" onClick={() => void permission.enable()}>
            Enable
          </button>
          <DismissButton onClick={dismissPush} />
        </div>
      )}

      {showPlansBanner && (
        <div className={`${stripClass} border-b border-border`}>
          <Bell aria-hidden="true" className="size-3.5 shrink-0 text-primary" />
          <div className="min-w-0 flex-1">
            <p className="text-xs font-medium">Subscribe for real-time notifications</p>
            <p className="text-[11px] text-muted-foreground">{plansBannerText(auth.alertsPrice, auth.velkorPrice)}</p>
          </div>
          <button type="button" className="text-xs font-medium text-primary" onClick={() => void openInBrowser(webAppConfig.accountUrl)}>
            See plans
          </button>
          <DismissButton onClick={dismissPlans} />
        </div>
      )}

      <div role="tabpanel" aria-label="Velkor" hidden={tab !== 'velkor'} className="min-h-0 flex-1 overflow-y-auto">
        <AutoApplyPanel
          subscriptionStatus={auth.subscriptionStatus}
          isBeta={auth.isBeta}
          canAutoApply={auth.canAutoApply}
          hasVelkorAccess={auth.hasVelkorAccess}
          variant="tab"
          velkorPrice={auth.velkorPrice ?? null}
          applyYourselfJobs={applyYourselfJobs}
        />
      </div>
      <div role="tabpanel" aria-label="Notifications" hidden={tab !== 'notifications'} className="flex min-h-0 flex-1 flex-col">
        <FeedbackBox glow={glow} />
        <FeedList feed={feed} applying={applying} isBeta={auth.isBeta} listRef={listRef} />
      </div>

      {auth.subscriptionStatus === 'error' && <SubscriptionStatusBar status={auth.subscriptionStatus} onRefresh={auth.checkSubscription} />}
      <UpdateBanner />
      {surveyShown && survey && <SurveyModal status={survey} onComplete={() => setSurveyShown(false)} />}
    </div>
  );
}
