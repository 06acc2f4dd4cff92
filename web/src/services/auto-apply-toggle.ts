// Whether the service applies for the user automatically: the last known
// value survives restarts in local storage, a switch shows at once and the
// service's answer settles it.
import { useSyncExternalStore } from 'react';
import { api } from './api';

export interface AutoApplyState {
  readonly enabled: boolean;
  readonly isToggling: boolean;
}

export const autoApplyStorageKey = 'talvexia.velkor.on.v1';

type Listener = () => void;

export class AutoApplyStore {
  #state: AutoApplyState;
  #listeners = new Set<Listener>();

  constructor() {
    this.#state = { enabled: localStorage.getItem(autoApplyStorageKey) === 'true', isToggling: false };
  }

  subscribe = (listener: Listener): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  getSnapshot = (): AutoApplyState => this.#state;

  applyServerState(enabled: boolean): void {
    if (enabled !== this.#state.enabled) this.#change({ enabled });
  }

  async toggle(): Promise<void> {
    if (this.#state.isToggling) return;
    const target = !this.#state.enabled;
    this.#change({ enabled: target, isToggling: true });
    try {
      const answered = await api.users.setAutoApplyEnabled(target);
      // An answer without the field counts as off, as a user record's does.
      this.#change({ enabled: answered === true, isToggling: false });
    } catch {
      this.#change({ enabled: !target, isToggling: false });
    }
  }

  #change(changes: Partial<AutoApplyState>): void {
    this.#state = { ...this.#state, ...changes };
    if (changes.enabled !== undefined) localStorage.setItem(autoApplyStorageKey, String(changes.enabled));
    for (const listener of [...this.#listeners]) listener();
  }
}

export const autoApplyStore = new AutoApplyStore();

export function useAutoApply(): AutoApplyState {
  return useSyncExternalStore(autoApplyStore.subscribe, autoApplyStore.getSnapshot);
}
