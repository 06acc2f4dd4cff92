// Whether the service applies for the user automatically: the last known
// value survives restarts in local storage, a switch shows at once and the
// service's answer settles it.
import { useSyncExternalStore } from 'react';
import { api } from './api';
import { createExternalStore } from './external-store';

export interface AutoApplyState {
  readonly enabled: boolean;
  readonly isToggling: boolean;
}

export const autoApplyStorageKey = 'talvexia.velkor.on.v1';

export class AutoApplyStore {
  readonly #store = createExternalStore<AutoApplyState>(
    { enabled: localStorage.getItem(autoApplyStorageKey) === 'true', isToggling: false },
    { callOnSubscribe: false },
  );

  subscribe = (listener: () => void): (() => void) => this.#store.subscribe(() => listener());

  getSnapshot = (): AutoApplyState => this.#store.get();

  applyServerState(enabled: boolean): void {
    if (enabled !== this.getSnapshot().enabled) this.#change({ enabled });
  }

  async toggle(): Promise<void> {
    if (this.getSnapshot().isToggling) return;
    const target = !this.getSnapshot().enabled;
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
    if (changes.enabled !== undefined) localStorage.setItem(autoApplyStorageKey, String(changes.enabled));
    this.#store.set({ ...this.getSnapshot(), ...changes });
  }
}

export const autoApplyStore = new AutoApplyStore();

export function useAutoApply(): AutoApplyState {
  return useSyncExternalStore(autoApplyStore.subscribe, autoApplyStore.getSnapshot);
}
