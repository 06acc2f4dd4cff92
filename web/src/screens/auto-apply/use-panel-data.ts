// When the panel loads: at once, on a timer and when the window comes back,
// for a user with access once the subscription check has settled. The main
// view keeps the panel mounted while its tab is hidden, so none of this
// depends on the tab being shown; the timer's loads keep the reload gap.
import { useEffect, useState, useSyncExternalStore } from 'react';
import type { SubscriptionStatus } from '../../auth';
import { api } from '../../services/api';
import { autoApplyStore } from '../../services/auto-apply-toggle';
import { PanelLoader, reloadInterval, type PanelData } from './panel-loader';

function panelLoader(): PanelLoader {
  return new PanelLoader({
    getCurrentUser: () => api.users.getCurrentUser(),
    getApplications: (limit, offset) => api.velkor.getApplications(limit, offset),
    applyServerState: (enabled) => autoApplyStore.applyServerState(enabled),
    now: () => Date.now(),
  });
}

export function usePanelData(hasAccess: boolean, subscriptionStatus: SubscriptionStatus): PanelData {
  const [loader] = useState(panelLoader);
  useEffect(() => () => loader.detach(), [loader]);

  useEffect(() => {
    if (subscriptionStatus === 'checking') return;
    if (!hasAccess) {
      loader.settleWithoutAccess();
      return;
    }
    void loader.load(true);
    const timer = setInterval(() => void loader.load(false), reloadInterval);
    const onReturn = () => {
      if (document.visibilityState === 'visible') void loader.load(true);
    };
    window.addEventListener('focus', onReturn);
    document.addEventListener('visibilitychange', onReturn);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', onReturn);
      document.removeEventListener('visibilitychange', onReturn);
    };
  }, [loader, hasAccess, subscriptionStatus]);

  return useSyncExternalStore(loader.subscribe, loader.getSnapshot);
}
