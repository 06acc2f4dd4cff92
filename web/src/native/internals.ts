// The page's end of the native bridge: the one module that reaches the
// object the framework injects into every page before its scripts run.

export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface NativeInternals {
  invoke(command: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent) => void): number;
  unlisten(event: string, id: number): void;
  dispatch(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __TALVEXIA_INTERNALS__?: NativeInternals;
  }
}

export function nativeInternals(): NativeInternals {
  const internals = window.__TALVEXIA_INTERNALS__;
  if (!internals) throw new Error('the native bridge is unavailable');
  return internals;
}
