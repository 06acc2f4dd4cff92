// The notification WebSocket at "/ws/notifications": checks the token and
// device id of the query, says "connected", answers pings, records acks and
// pushes messages to the connected clients on request. Upgrades can be held
// unanswered for a while, so a client's "connecting" state can be seen, or
// refused as authentication failures while the tokens are good.
import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import type { Context } from './context.ts';
import { verifyJwt } from './jwt.ts';

export const SOCKET_PATH = '/ws/notifications';

/** Wall-clock time in ms with a fraction: the benchmark sets it beside the notification bus's timestamps. */
export function wallClockMs(): number {
  return performance.timeOrigin + performance.now();
}

export interface Client {
  ws: WebSocket;
  email: string;
  deviceId: string;
  connectedAt: string;
}

interface HeldUpgrade {
  req: IncomingMessage;
  socket: Duplex;
  head: Buffer;
  query: URLSearchParams;
}

export class SocketHub {
  private readonly server = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
  private readonly clients = new Set<Client>();
  private readonly held = new Set<HeldUpgrade>();

  constructor(private readonly ctx: Context) {}

  /** Takes over an upgrade request of the API origin; other paths are refused. */
  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const url = new URL(req.url ?? '/', 'http://local');
    this.ctx.records.add('requests', { origin: 'api', method: 'GET', path: url.pathname, url: url.pathname + url.search, headers: req.headers, body: '' });
    if (url.pathname !== SOCKET_PATH) {
      socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    const upgrade: HeldUpgrade = { req, socket, head, query: url.searchParams };
    if (!this.ctx.settings.ws_hold_upgrades) return this.upgrade(upgrade);
    this.held.add(upgrade);
    socket.once('close', () => this.held.delete(upgrade));
  }

  /** Lets every held upgrade through; those whose client gave up are gone already. */
  releaseHeldUpgrades(): void {
    for (const upgrade of this.held) this.upgrade(upgrade);
    this.held.clear();
  }

  private upgrade({ req, socket, head, query }: HeldUpgrade): void {
    this.server.handleUpgrade(req, socket, head, (ws) => this.accept(ws, query));
  }

  private accept(ws: WebSocket, query: URLSearchParams): void {
    if (this.ctx.settings.ws_refuse_upgrades) return ws.close(1008, 'Refused');
    const checked = verifyJwt(query.get('token') ?? '', this.ctx.jwtKey);
    const user = checked.ok ? this.ctx.store.userBySub(checked.claims.sub) : undefined;
    // The app tells an authentication failure from a lost connection by close code 1008.
    if (!user) return ws.close(1008, checked.ok || checked.reason !== 'expired' ? 'Invalid token' : 'Token expired');
    const deviceId = query.get('device_id') ?? '';
    if (deviceId.trim() === '') return ws.close(1008, 'device_id required');

    const client: Client = { ws, email: user.email, deviceId, connectedAt: new Date().toISOString() };
    this.clients.add(client);
    this.ctx.log(`socket connected: ${user.email} (device ${deviceId})`);
    ws.on('message', (data, isBinary) => this.receive(client, isBinary ? '' : data.toString('utf8')));
    ws.on('close', (code) => {
      this.clients.delete(client);
      this.ctx.log(`socket closed: ${user.email} (code ${code})`);
    });
    ws.on('error', () => this.clients.delete(client));
    ws.send(JSON.stringify({ type: 'connected' }));
  }

  private receive(client: Client, text: string): void {
    let message: unknown;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (message === null || typeof message !== 'object') return;
    const m = message as Record<string, unknown>;
    this.ctx.records.add('socket_messages', { email: client.email, device_id: client.deviceId, message: m });
    if (m.type === 'ping' && this.ctx.settings.ws_answer_pings) client.ws.send(JSON.stringify({ type: 'pong' }));
    if (m.type === 'ack') this.ctx.records.add('acks', { email: client.email, device_id: client.deviceId, notification_id: m.notification_id ?? null });
  }

  private targets(email?: string): Client[] {
    return [...this.clients].filter((c) => c.ws.readyState === c.ws.OPEN && (email === undefined || c.email === email));
  }

  /** Sends a message to every open client (or those of one user); returns how many got it. */
  send(message: unknown, email?: string): number {
    return this.sendTimed(message, email).delivered;
  }

  /** As send; `written` gives, per client, the wall-clock time its frame was written to the socket (null when it was not). */
  sendTimed(message: unknown, email?: string): { delivered: number; written: Promise<(number | null)[]> } {
    const targets = this.targets(email);
    const text = JSON.stringify(message);
    const written = targets.map((c) => new Promise<number | null>((resolve) => c.ws.send(text, (error) => resolve(error ? null : wallClockMs()))));
    return { delivered: targets.length, written: Promise.all(written) };
  }

  /** Closes the clients' sockets with a code, or cuts them without a close frame. */
  drop(opts: { code?: number; reason?: string; terminate?: boolean; email?: string }): number {
    const targets = this.targets(opts.email);
    for (const c of targets) {
      if (opts.terminate) c.ws.terminate();
      else c.ws.close(opts.code ?? 1011, opts.reason ?? 'Server dropped the connection');
    }
    return targets.length;
  }

  list(): { email: string; device_id: string; connected_at: string }[] {
    return this.targets().map((c) => ({ email: c.email, device_id: c.deviceId, connected_at: c.connectedAt }));
  }

  close(): void {
    for (const c of this.clients) c.ws.terminate();
    this.clients.clear();
    for (const upgrade of this.held) upgrade.socket.destroy();
    this.held.clear();
    this.server.close();
  }
}
