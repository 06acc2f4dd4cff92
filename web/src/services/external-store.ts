// One value that components read through useSyncExternalStore: its listeners,
// `subscribe`, the snapshot and the notify loop, shared by the long-lived
// services so each answers a throwing listener the same way.
export type StoreListener<T> = (value: T) => void;

export interface ExternalStore<T> {
  // Bound, so they can be handed to useSyncExternalStore as they are.
  readonly get: () => T;
  readonly subscribe: (listener: StoreListener<T>) => () => void;
  // Stores the value and calls every listener with it, in subscription order.
  set(value: T): void;
}

export interface ExternalStoreOptions {
  // Whether a new listener is called at once with the current value.
  callOnSubscribe: boolean;
}

export function createExternalStore<T>(initial: T, { callOnSubscribe }: ExternalStoreOptions): ExternalStore<T> {
  let value = initial;
  const listeners = new Set<StoreListener<T>>();
  const call = (listener: StoreListener<T>) => {
    try {
      listener(value);
    } catch (error) {
      // One broken listener must keep neither the others nor the caller's
      // change from happening; it is still told, not swallowed.
      console.error('A state listener failed:', error);
    }
  };
  return {
    get: () => value,
    subscribe: (listener) => {
      listeners.add(listener);
      if (callOnSubscribe) call(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    set(next) {
      value = next;
      for (const listener of [...listeners]) call(listener);
    },
  };
}
