// The strip below the main view's tabs while the subscription check has
// failed, with its retry.
import { LoaderCircle } from 'lucide-react';
import { useState } from 'react';
import type { SubscriptionStatus } from '../../auth';

export interface SubscriptionStatusBarProps {
  status: SubscriptionStatus;
  onRefresh: () => Promise<void>;
}

export function SubscriptionStatusBar({ onRefresh }: SubscriptionStatusBarProps) {
  const [refreshing, setRefreshing] = useState(false);

  const retry = async () => {
    setRefreshing(true);
    try {
      await onRefresh();
    } finally {
      setRefreshing(false);
    }
  };

  return (
    <div className="shrink-0 border-t border-border bg-white p-3" role="status">
      <div className="flex items-start gap-2">
        <span className="text-muted-foreground" aria-hidden="true">
          🔄
        </span>
        <div className="flex flex-col items-start">
          <p className="text-sm font-medium text-foreground">Connection Issue</p>
          <p className="mt-0.5 text-xs text-muted-foreground">Couldn't verify your subscription. This is likely a temporary issue.</p>
          <button
            type="button"
            className="mt-2 flex items-center gap-1 rounded border border-border px-3 py-1 text-xs font-medium text-foreground hover:bg-muted disabled:opacity-50"
            disabled={refreshing}
            onClick={() => void retry()}
          >
            {refreshing && <LoaderCircle className="size-3 animate-spin" aria-hidden="true" />}
            Retry
          </button>
        </div>
      </div>
    </div>
  );
}
