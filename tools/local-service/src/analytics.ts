// The analytics ingestion host as the product-analytics client (PostHog) in the
// page talks to it: capture endpoints with plain, gzip (by query or by
// Content-Encoding) or base64 bodies, the
// remote configuration and flags answers, and CORS, since the page calls it
// from its own origin.
import type { ServerResponse } from 'node:http';
import { gunzipSync } from 'node:zlib';
import type { Context } from './context.ts';
import { header, sendJson, sendText, type Request, type Router } from './http.ts';

const CAPTURE_PATHS = ['/e/', '/i/v0/e/', '/batch/', '/capture/', '/track/', '/engage/', '/s/'];

/** CORS headers for the page's own origin; added to every analytics answer. */
export function corsHeaders(req: Request): Record<string, string> {
  return {
    'Access-Control-Allow-Origin': header(req, 'origin') ?? '*',
    'Access-Control-Allow-Credentials': 'true',
    'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
    'Access-Control-Allow-Headers': header(req, 'access-control-request-headers') ?? 'Content-Type',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

/** The events of one capture request, whatever its encoding. */
export function decodeEvents(req: Request): Record<string, unknown>[] {
  let raw: Buffer = req.body;
  const compression = req.query.get('compression');
  const gzipped = compression === 'gzip-js' || header(req, 'content-encoding') === 'gzip' || (raw[0] === 0x1f && raw[1] === 0x8b);
  if (gzipped) raw = gunzipSync(raw);
  let text = raw.toString('utf8');
  if ((header(req, 'content-type') ?? '').startsWith('application/x-www-form-urlencoded') || /^data=/.test(text)) {
    const data = new URLSearchParams(text).get('data') ?? '';
    text = compression === 'base64' || !/^[[{]/.test(data.trim()) ? Buffer.from(data, 'base64').toString('utf8') : data;
  }
  const parsed: unknown = JSON.parse(text);
  const list = Array.isArray(parsed) ? parsed : Array.isArray((parsed as { batch?: unknown }).batch) ? (parsed as { batch: unknown[] }).batch : [parsed];
  // A batch object may carry the project key once for all its events.
  const batchKey = Array.isArray(parsed) ? undefined : (parsed as { api_key?: unknown }).api_key;
  return list
    .filter((e): e is Record<string, unknown> => e !== null && typeof e === 'object')
    .map((e) => (batchKey === undefined || 'api_key' in e ? e : { ...e, api_key: batchKey }));
}

function remoteConfig(token: string): Record<string, unknown> {
  return {
    token,
    supportedCompression: ['gzip-js', 'base64'],
    hasFeatureFlags: false,
    captureDeadClicks: false,
    capturePerformance: false,
    autocapture_opt_out: true,
    autocaptureExceptions: true,
    analytics: { endpoint: '/e/' },
    elementsChainAsString: true,
    sessionRecording: false,
    heatmaps: false,
    surveys: false,
    siteApps: [],
  };
}

export function addAnalyticsRoutes(router: Router, ctx: Context): void {
  const reply = (req: Request, res: ServerResponse, status: number, body: unknown) => sendJson(res, status, body, corsHeaders(req));

  for (const path of CAPTURE_PATHS) {
    router.post(path, (req, res) => {
      let events: Record<string, unknown>[];
      try {
        events = decodeEvents(req);
      } catch {
        return reply(req, res, 400, { type: 'validation_error', code: 'invalid_payload', detail: 'Malformed request data' });
      }
      for (const e of events) {
        const properties = (e.properties ?? {}) as Record<string, unknown>;
        ctx.records.add('analytics', {
          path,
          event: e.event ?? null,
          distinct_id: e.distinct_id ?? properties.distinct_id ?? null,
          project_key: e.api_key ?? properties.token ?? null,
          properties,
          // Person properties travel beside the event or among its properties.
          $set: e.$set ?? properties.$set ?? null,
          timestamp: e.timestamp ?? null,
        });
      }
      reply(req, res, 200, { status: 1 });
    });
  }
  for (const path of ['/flags/', '/decide/']) {
    const noFlags = (req: Request, res: ServerResponse) => reply(req, res, 200, { featureFlags: {}, featureFlagPayloads: {}, errorsWhileComputingFlags: false, flags: {} });
    router.get(path, noFlags).post(path, noFlags);
  }
  router.get('/array/:token/config', (req, res) => reply(req, res, 200, remoteConfig(req.params.token!)));
  router.get('/array/:token/config.js', (req, res) => {
    const token = JSON.stringify(req.params.token);
    const js = `(function(){var w=window;w._POSTHOG_REMOTE_CONFIG=w._POSTHOG_REMOTE_CONFIG||{};w._POSTHOG_REMOTE_CONFIG[${token}]={config:${JSON.stringify(remoteConfig(req.params.token!))},siteApps:[]};})();`;
    sendText(res, 200, js, 'application/javascript', corsHeaders(req));
  });
}

/** Answers a CORS preflight of the analytics origin; true when it did. */
export function answerPreflight(req: Request, res: ServerResponse): boolean {
  if (req.method !== 'OPTIONS') return false;
  res.writeHead(204, corsHeaders(req));
  res.end();
  return true;
}

