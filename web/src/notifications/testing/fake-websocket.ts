// A WebSocket stand-in for the socket's unit tests: records every socket the
// page opens with its address and the frames it sends, and lets a test play
// the server (open, send, close) on each of them.
import { vi } from 'vitest';

export class FakeWebSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  static opened: FakeWebSocket[] = [];
  // When set, the next construction throws it, as a refused address does.
  static failNext: Error | null = null;

  readonly url: string;
  readonly sent: string[] = [];
  readyState = FakeWebSocket.CONNECTING;
  closedWith: { code?: number; reason?: string } | null = null;
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;

  constructor(url: string) {
    if (FakeWebSocket.failNext) {
      const failure = FakeWebSocket.failNext;
      FakeWebSocket.failNext = null;
      throw failure;
    }
    this.url = url;
    FakeWebSocket.opened.push(this);
  }

  static get last(): FakeWebSocket {
    const socket = FakeWebSocket.opened.at(-1);
    if (!socket) throw new Error('no socket was opened');
    return socket;
  }

  send(text: string): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error('InvalidStateError: the socket is not open');
    this.sent.push(text);
  }

  // The page's own close: the close event follows, as a real socket's does.
  close(code?: number, reason?: string): void {
    if (this.readyState >= FakeWebSocket.CLOSING) return;
    this.closedWith = { code, reason };
    this.readyState = FakeWebSocket.CLOSING;
    queueMicrotask(() => this.serverClose(code ?? 1005));
  }

  get messages(): unknown[] {
    return this.sent.map((text) => JSON.parse(text));
  }

  // Server side.
  open(): this {
    this.readyState = FakeWebSocket.OPEN;
    this.onopen?.(new Event('open'));
    return this;
  }

  receive(message: unknown): this {
    const data = typeof message === 'string' ? message : JSON.stringify(message);
    this.onmessage?.(new MessageEvent('message', { data }));
    return this;
  }

  serverClose(code: number, reason = ''): void {
    if (this.readyState === FakeWebSocket.CLOSED) return;
    this.readyState = FakeWebSocket.CLOSED;
    this.onclose?.(new CloseEvent('close', { code, reason, wasClean: code !== 1006 }));
  }
}

// Installs the fake as the page's WebSocket for the calling test.
export function installFakeWebSocket(): typeof FakeWebSocket {
  FakeWebSocket.opened = [];
  FakeWebSocket.failNext = null;
  vi.stubGlobal('WebSocket', FakeWebSocket);
  return FakeWebSocket;
}
