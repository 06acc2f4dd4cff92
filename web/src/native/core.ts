// Calls to the native side and channels for its streamed replies.
import { nativeInternals } from './internals';

export type InvokeArgs = Record<string, unknown>;

// Calls a command. Arguments travel as JSON (a Channel turns into its id,
// undefined fields drop); a failure rejects with the native side's text.
export function invoke<T = unknown>(command: string, args: InvokeArgs = {}): Promise<T> {
  try {
    const plain: unknown = JSON.parse(JSON.stringify(args));
    return nativeInternals().invoke(command, plain) as Promise<T>;
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
}

function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

// A framework or plugin command; a failure rejects with an Error carrying the text.
export async function pluginInvoke<T = unknown>(module: string, command: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return await invoke<T>(`plugin:${module}|${command}`, args);
  } catch (reason) {
    throw asError(reason);
  }
}

const channelsInUse = new Set<number>();

// Random ids, so that a reloaded page never hears a channel of the page before it.
function freshChannelId(): number {
  for (;;) {
    const id = crypto.getRandomValues(new Uint32Array(1))[0] >>> 1;
    if (id !== 0 && !channelsInUse.has(id)) return id;
  }
}

// Receives, in order, the messages the native side sends for one call.
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  #listener: number | null;

  constructor(onmessage?: (message: T) => void) {
    this.onmessage = onmessage ?? (() => {});
    this.id = freshChannelId();
    channelsInUse.add(this.id);
    this.#listener = nativeInternals().listen(`__channel__:${this.id}`, (event) => this.onmessage(event.payload as T));
  }

  close(): void {
    if (this.#listener === null) return;
    nativeInternals().unlisten(`__channel__:${this.id}`, this.#listener);
    this.#listener = null;
    channelsInUse.delete(this.id);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}
