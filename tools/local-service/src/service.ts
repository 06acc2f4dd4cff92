// Starts every origin of the stand-in on 127.0.0.1 (base port + fixed offsets),
// wires the shared context, and stops it all again.
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { addAnalyticsRoutes, answerPreflight, corsHeaders } from './analytics.ts';
import { addApiRoutes } from './api.ts';
import type { Origins } from './catalog.ts';
import { CodeBook } from './codes.ts';
import { addCognitoRoutes } from './cognito.ts';
import type { Context } from './context.ts';
import { addControlRoutes, CONTROL_PREFIX } from './control.ts';
import { Faults } from './faults.ts';
import { addHostedRoutes } from './hosted.ts';
import { HttpError, readBody, Router, sendJson, sendText, type Request } from './http.ts';
import { addLogoRoutes } from './logos.ts';
import { addProductAuthRoutes } from './product-auth.ts';
import { pushJob } from './push.ts';
import { Records } from './records.ts';
import { defaultSettings, mergeSettings, type Settings } from './settings.ts';
import { SocketHub, SOCKET_PATH } from './socket.ts';
import { secretFile, Store } from './store.ts';
import { keyPaths, keyPathsFor, RUNNING_VERSION, Updates, type Release } from './updates.ts';
import { addWebRoutes } from './web.ts';

export const DEFAULT_BASE_PORT = 47800;
export const DEFAULT_CLIENT_ID = 'talvexialocalstandinclient';

/** Port offsets from the base port, one origin each. */
export const PORT_OFFSETS = { api: 0, idp: 1, auth: 2, logos: 3, updates: 4, analytics: 5, web: 6 } as const;
type OriginName = keyof typeof PORT_OFFSETS;

export interface ServiceOptions {
  /** Base port; 0 gives every origin a free port of the system's choosing (tests). */
  port: number;
  dataDir: string;
  clientId?: string;
  settings?: Partial<Settings>;
  /** The release "latest.json" offers at start; by default the running version (no update). */
  release?: Partial<Release>;
  pushEverySeconds?: number;
  /** Secret key file of the update signing pair (made when missing); by default one in the data folder. */
  updateKeyFile?: string;
  log?: (line: string) => void;
}

export interface ReadyInfo {
  ready: true;
  api: string;
  ws: string;
  idp: string;
  auth: string;
  logos: string;
  updates: string;
  manifest: string;
  analytics: string;
  web: string;
  control: string;
  client_id: string;
  update_pubkey: string | null;
  data_dir: string;
}

export interface Service {
  ctx: Context;
  hub: SocketHub;
  updates: Updates;
  ready: ReadyInfo;
  stop(): Promise<void>;
}

const TEXT_TYPES = /^(application\/(json|x-www-form-urlencoded|x-amz-json)|text\/)/;

function sendError(res: ServerResponse, e: unknown, extra: Record<string, string>, log: (line: string) => void): void {
  if (res.headersSent) {
    res.destroy();
    return;
  }
  if (e instanceof HttpError) {
    sendJson(res, e.status, e.detail === undefined ? { code: e.code } : { code: e.code, detail: e.detail }, { ...e.headers, ...extra });
    return;
  }
  log(`internal error: ${(e as Error)?.stack ?? String(e)}`);
  sendJson(res, 500, { code: 'internal_error', detail: 'The stand-in service failed; see its output.' }, extra);
}

function makeServer(name: OriginName, router: Router, ctx: Context): Server {
  return createServer(async (msg, res) => {
    const url = new URL(msg.url ?? '/', 'http://127.0.0.1');
    const extra = (req?: Request): Record<string, string> => (name === 'analytics' && req ? corsHeaders(req) : {});
    let body: Buffer;
    try {
      body = await readBody(msg);
    } catch (e) {
      return sendError(res, e, {}, ctx.log);
    }
    const req: Request = { method: msg.method ?? 'GET', url, path: url.pathname, query: url.searchParams, headers: msg.headers, body, params: {}, origin: name };
    const control = name === 'api' && (url.pathname === CONTROL_PREFIX || url.pathname.startsWith(`${CONTROL_PREFIX}/`));
    if (!control) {
      const type = msg.headers['content-type'] ?? '';
      const gzip = body[0] === 0x1f && body[1] === 0x8b;
      const text = body.length === 0 || (TEXT_TYPES.test(type) && !gzip) ? body.toString('utf8').slice(0, 65536) : `<${body.length} bytes of ${gzip ? 'gzip' : type || 'unknown type'}>`;
      ctx.records.add('requests', { origin: name, method: req.method, path: req.path, url: url.pathname + url.search, headers: msg.headers, body: text });
      if (name === 'analytics' && answerPreflight(req, res)) return;
      const fault = ctx.faults.take(name, req.method, req.path);
      if (fault?.hang) return; // held until the client gives up or the service stops
      if (fault?.hold) await ctx.faults.heldUntilReleased();
      if (fault?.delayMs) await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
      if (fault && fault.status !== null) {
        if (fault.body !== null) return sendText(res, fault.status!, fault.body, 'text/plain; charset=utf-8', extra(req));
        return sendJson(res, fault.status!, { code: 'injected_fault', detail: `Fault ${fault.id} injected through the control interface.` }, extra(req));
      }
    }
    try {
      await router.match(req)(req, res);
    } catch (e) {
      sendError(res, e, extra(req), ctx.log);
    }
  });
}

function listen(server: Server, port: number, name: string): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once('error', (e: NodeJS.ErrnoException) =>
      reject(new Error(e.code === 'EADDRINUSE' ? `port ${port} (${name}) is already in use` : `cannot listen on port ${port} (${name}): ${e.message}`)),
    );
    server.listen(port, '127.0.0.1', () => resolve((server.address() as AddressInfo).port));
  });
}

export async function startService(options: ServiceOptions): Promise<Service> {
  const log = options.log ?? ((line: string) => process.stdout.write(`[local-service] ${line}\n`));
  const store = new Store(options.dataDir);
  const records = new Records();
  const origins: Origins = { api: '', ws: '', idp: '', auth: '', logos: '', updates: '', analytics: '', web: '' };
  const ctx: Context = {
    origins,
    clientId: options.clientId ?? DEFAULT_CLIENT_ID,
    store,
    settings: mergeSettings(defaultSettings(), (options.settings ?? {}) as Record<string, unknown>),
    records,
    faults: new Faults(),
    codes: new CodeBook(records, log),
    jwtKey: secretFile(options.dataDir, 'jwt-signing.key'),
    log,
  };
  const hub = new SocketHub(ctx);
  const updates = new Updates(options.dataDir, options.updateKeyFile ? keyPathsFor(options.updateKeyFile) : keyPaths(options.dataDir), origins, log);

  const routers: Record<OriginName, Router> = {
    api: new Router(),
    idp: new Router(),
    auth: new Router(),
    logos: new Router(),
    updates: new Router(),
    analytics: new Router(),
    web: new Router(),
  };
  addProductAuthRoutes(routers.api, ctx);
  addApiRoutes(routers.api, ctx);
  addControlRoutes(routers.api, ctx, hub, updates);
  addCognitoRoutes(routers.idp, ctx);
  addHostedRoutes(routers.auth, ctx);
  addLogoRoutes(routers.logos);
  updates.addRoutes(routers.updates);
  addAnalyticsRoutes(routers.analytics, ctx);
  addWebRoutes(routers.web, ctx);

  const servers: Server[] = [];
  let timer: NodeJS.Timeout | undefined;
  const stop = async () => {
    if (timer) clearInterval(timer);
    hub.close();
    await Promise.all(
      servers.map(
        (s) =>
          new Promise<void>((resolve) => {
            s.close(() => resolve());
            s.closeAllConnections();
          }),
      ),
    );
    store.save();
  };

  try {
    for (const name of Object.keys(PORT_OFFSETS) as OriginName[]) {
      const server = makeServer(name, routers[name], ctx);
      servers.push(server);
      const port = await listen(server, options.port === 0 ? 0 : options.port + PORT_OFFSETS[name], name);
      origins[name] = `http://127.0.0.1:${port}`;
      if (name === 'api') server.on('upgrade', (req, socket, head) => hub.handleUpgrade(req, socket, head));
    }
  } catch (e) {
    await stop();
    throw e;
  }
  origins.ws = `${origins.api.replace(/^http:/, 'ws:')}${SOCKET_PATH}`;

  if (updates.key) {
    updates.publish({
      version: options.release?.version ?? RUNNING_VERSION,
      notes: options.release?.notes ?? 'Local stand-in release.',
      pub_date: options.release?.pub_date ?? new Date().toISOString(),
      package_path: options.release?.package_path,
    });
  }
  if (options.pushEverySeconds && options.pushEverySeconds > 0) {
    timer = setInterval(() => pushJob(ctx, hub), options.pushEverySeconds * 1000);
  }

  const ready: ReadyInfo = {
    ready: true,
    api: origins.api,
    ws: origins.ws,
    idp: origins.idp,
    auth: origins.auth,
    logos: origins.logos,
    updates: origins.updates,
    manifest: `${origins.updates}/latest.json`,
    analytics: origins.analytics,
    web: origins.web,
    control: `${origins.api}${CONTROL_PREFIX}`,
    client_id: ctx.clientId,
    update_pubkey: updates.key?.base64 ?? null,
    data_dir: options.dataDir,
  };
  return { ctx, hub, updates, ready, stop };
}
