// Events between the page and the native side: listening (checked by the
// capability set, handled in the page), emitting to every page and the
// native listeners, or to the page of one window.
import { invoke, pluginInvoke } from './core';
import { nativeInternals, type NativeEvent } from './internals';

export type Event<T> = NativeEvent<T>;
export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => void;

// Resolves once the listening is in place; the returned function ends it.
export async function listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const internals = nativeInternals();
  const id = internals.listen(event, handler as EventCallback<unknown>);
  try {
    await pluginInvoke('event', 'listen', { event, handler: id });
  } catch (error) {
    internals.unlisten(event, id);
    throw error;
  }
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    internals.unlisten(event, id);
    // The page has already stopped hearing it; the native side's answer changes nothing.
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await pluginInvoke('event', 'emit', { event, payload });
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await pluginInvoke('event', 'emit_to', { target, event, payload });
}
