// The "Open at Login" mark over the native autostart commands. Building the
// view switches start at login on when it is off.
import { useState } from 'react';
import { disableAutostart, enableAutostart, isAutostartEnabled } from '../../native/commands';

export interface Autostart {
  on: boolean;
  // The check at the view's start; yields the stop of its answer.
  check(): () => void;
  toggle(): Promise<void>;
}

export function useAutostart(): Autostart {
  const [on, setOn] = useState(false);

  const check = () => {
    let live = true;
    void (async () => {
      try {
        if (!(await isAutostartEnabled())) await enableAutostart();
        if (live) setOn(true);
      } catch {
        // the mark stays off
      }
    })();
    return () => void (live = false);
  };

  const toggle = async () => {
    try {
      if (on) await disableAutostart();
      else await enableAutostart();
      setOn(!on);
    } catch {
      // nothing changes
    }
  };

  return { on, check, toggle };
}
