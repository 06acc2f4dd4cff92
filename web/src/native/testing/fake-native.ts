// A fake of the native side for front-end tests. It stands in for the
// object the framework injects into the page, so the real bindings run on
// top of it: scripted command answers, a record of every call, and events
// pushed to the page's listeners (channels included).
import type { NativeEvent, NativeInternals } from '../internals';

type Args = Record<string, unknown>;
export type Handler = (args: Args) => unknown;

export interface RecordedCall {
  command: string;
  args: Args;
}

export class FakeNative {
  readonly calls: RecordedCall[] = [];
  readonly internals: NativeInternals;
  #answers = new Map<string, Handler>();
  #listeners = new Map<string, Map<number, (event: NativeEvent) => void>>();
  #nextListener = 1;

  constructor() {
    // Listening is allowed unless a test refuses it.
    this.answer('plugin:event|listen', (args: Args) => args.handler);
    this.answer('plugin:event|unlisten', null);
    this.internals = Object.freeze({
      invoke: (command: string, args: unknown) => this.#invoke(command, (args ?? {}) as Args),
      listen: (event: string, handler: (event: NativeEvent) => void) => {
        const id = this.#nextListener++;
        if (!this.#listeners.has(event)) this.#listeners.set(event, new Map());
        this.#listeners.get(event)!.set(id, handler);
        return id;
      },
      unlisten: (event: string, id: number) => {
        this.#listeners.get(event)?.delete(id);
      },
      dispatch: (event: string, payload: unknown) => this.emit(event, payload),
    });
  }

  // Answers `command` with a value, or with what a function of the call's
  // arguments returns (its throw or rejection becomes the call's rejection).
  answer(command: string, handler: Handler): this;
  answer(command: string, value: unknown): this;
  answer(command: string, answer: unknown): this {
    this.#answers.set(command, typeof answer === 'function' ? (answer as Handler) : () => answer);
    return this;
  }

  // What answers `command` now, so that a test can wrap it (hold an answer back, say).
  answerOf(command: string): Handler | undefined {
    return this.#answers.get(command);
  }

  // Rejects `command` with `text`, as the native side rejects a refused or failed call.
  refuse(command: string, text: string): this {
    this.#answers.set(command, () => {
      throw text;
    });
    return this;
  }

  // Delivers an event to the page's listeners, as the native side does.
  emit(event: string, payload: unknown = null): void {
    for (const [id, handler] of [...(this.#listeners.get(event) ?? [])]) handler({ event, id, payload });
  }

  // Sends a message on the channel passed as a call's argument.
  sendOnChannel(channel: unknown, message: unknown): void {
    this.emit(`__channel__:${(channel as { __channel__: number }).__channel__}`, message);
  }

  listenerCount(event: string): number {
    return this.#listeners.get(event)?.size ?? 0;
  }

  callsOf(command: string): Args[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  install(): this {
    Object.defineProperty(window, '__TALVEXIA_INTERNALS__', { value: this.internals, configurable: true });
    return this;
  }

  uninstall(): void {
    if (window.__TALVEXIA_INTERNALS__ === this.internals) delete window.__TALVEXIA_INTERNALS__;
  }

  async #invoke(command: string, args: Args): Promise<unknown> {
    this.calls.push({ command, args });
    const answer = this.#answers.get(command);
    if (!answer) throw `Command ${command} not found`;
    return await answer(args);
  }
}

// A fake installed as the page's native side; call uninstall() after the test.
export function installFakeNative(): FakeNative {
  return new FakeNative().install();
}
