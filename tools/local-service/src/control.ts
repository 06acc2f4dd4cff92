// The control interface for tests and demos, under "/__control/" on the API
// origin: settings, pushes, socket drops, injected faults, what was received,
// sign-in codes and the update release.
import type { Context } from './context.ts';
import { header, HttpError, jsonBody, sendJson, type Request, type Router } from './http.ts';
import { addLargeHistoryRoute } from './large-history.ts';
import { pushJob } from './push.ts';
import { RECORD_KINDS, type RecordKind } from './records.ts';
import { mergeSettings } from './settings.ts';
import { wallClockMs, type SocketHub } from './socket.ts';
import type { Updates } from './updates.ts';

export const CONTROL_PREFIX = '/__control';

/** JSON bodies only: a plain cross-site form post cannot reach the control interface. */
function controlBody(req: Request): Record<string, unknown> {
  if (!(header(req, 'content-type') ?? '').startsWith('application/json')) {
    throw new HttpError(415, 'json_required', 'Control requests carry Content-Type application/json.');
  }
  return jsonBody(req);
}

function optionalEmail(body: Record<string, unknown>): string | undefined {
  if (body.email === undefined) return undefined;
  if (typeof body.email !== 'string') throw new HttpError(400, 'invalid_request', '"email" must be an address.');
  return body.email.trim().toLowerCase();
}

export function addControlRoutes(router: Router, ctx: Context, hub: SocketHub, updates: Updates): void {
  const p = (path: string) => CONTROL_PREFIX + path;

  router.get(p(''), (_req, res) =>
    sendJson(res, 200, { origins: ctx.origins, client_id: ctx.clientId, update_pubkey: updates.key?.base64 ?? null, settings: ctx.settings, ws_clients: hub.list() }),
  );

  router.get(p('/settings'), (_req, res) => sendJson(res, 200, ctx.settings));
  router.post(p('/settings'), (req, res) => {
    ctx.settings = mergeSettings(ctx.settings, controlBody(req));
    if (!ctx.settings.ws_hold_upgrades) hub.releaseHeldUpgrades();
    sendJson(res, 200, ctx.settings);
  });

  // Answers once the frames are written, with how long the service took from
  // this request to the last write and that write's wall-clock time.
  router.post(p('/push'), async (req, res) => {
    const handled = wallClockMs();
    const { job, message, delivered, written } = pushJob(ctx, hub, controlBody(req));
    const times = (await written).filter((t): t is number => t !== null);
    const writtenAt = times.length ? Math.max(...times) : null;
    sendJson(res, 200, { job_id: job.id, notification_id: job.notification_id, message, delivered,
      send_ms: writtenAt === null ? null : writtenAt - handled, written_at_ms: writtenAt });
  });

  router.get(p('/ws/clients'), (_req, res) => sendJson(res, 200, { clients: hub.list() }));
  router.post(p('/ws/send'), (req, res) => {
    const body = controlBody(req);
    if (body.message === undefined) throw new HttpError(400, 'invalid_request', 'Give the "message" to send.');
    sendJson(res, 200, { delivered: hub.send(body.message, optionalEmail(body)) });
  });
  router.post(p('/ws/drop'), (req, res) => {
    const body = controlBody(req);
    const code = body.code;
    if (code !== undefined && (typeof code !== 'number' || !(code === 1000 || (code >= 1001 && code <= 1014 && ![1004, 1005, 1006].includes(code)) || (code >= 3000 && code <= 4999)))) {
      throw new HttpError(400, 'invalid_request', '"code" must be a close code that may be sent (1000-1014 but 1004-1006, or 3000-4999).');
    }
    const dropped = hub.drop({
      code: code as number | undefined,
      reason: typeof body.reason === 'string' ? body.reason : undefined,
      terminate: body.terminate === true,
      email: optionalEmail(body),
    });
    sendJson(res, 200, { dropped });
  });

  addLargeHistoryRoute(router, ctx, CONTROL_PREFIX, controlBody);

  router.get(p('/faults'), (_req, res) => sendJson(res, 200, { faults: ctx.faults.list() }));
  router.post(p('/faults'), (req, res) => sendJson(res, 200, ctx.faults.add(controlBody(req))));
  router.post(p('/faults/release'), (req, res) => {
    controlBody(req);
    sendJson(res, 200, { released: ctx.faults.release() });
  });
  router.add('DELETE', p('/faults'), (_req, res) => {
    ctx.faults.clear();
    sendJson(res, 200, { faults: [] });
  });

  router.get(p('/records/:kind'), (req, res) => {
    const kind = req.params.kind as RecordKind;
    if (!RECORD_KINDS.includes(kind)) throw new HttpError(404, 'not_found', `Record kinds: ${RECORD_KINDS.join(', ')}.`);
    const since = Number(req.query.get('since') ?? 0);
    const path = req.query.get('path');
    const origin = req.query.get('origin');
    const entries = ctx.records
      .list(kind)
      .filter((e) => e.seq > since && (path === null || String(e.path ?? '').startsWith(path)) && (origin === null || e.origin === origin));
    sendJson(res, 200, { [kind]: entries });
  });
  router.add('DELETE', p('/records'), (_req, res) => {
    ctx.records.clear();
    sendJson(res, 200, { cleared: true });
  });

  router.get(p('/codes/last'), (req, res) => {
    const email = req.query.get('email')?.trim().toLowerCase();
    const purpose = req.query.get('purpose');
    const last = ctx.records
      .list('codes')
      .filter((e) => (email === undefined || e.email === email) && (purpose === null || e.purpose === purpose))
      .at(-1);
    if (!last) throw new HttpError(404, 'not_found', 'No code was sent to that address.');
    sendJson(res, 200, last);
  });
  router.post(p('/codes/expire'), (req, res) => {
    const body = controlBody(req);
    const email = optionalEmail(body);
    const purpose = body.purpose;
    if (!email || (purpose !== 'otp' && purpose !== 'signup' && purpose !== 'reset')) throw new HttpError(400, 'invalid_request', 'Give "email" and "purpose" (otp, signup or reset).');
    sendJson(res, 200, { expired: ctx.codes.expire(email, purpose) });
  });

  router.post(p('/sessions/revoke'), (req, res) => sendJson(res, 200, { revoked: ctx.store.revokeRefreshTokens(optionalEmail(controlBody(req))) }));

  router.get(p('/update-key'), (_req, res) => {
    if (!updates.key) throw new HttpError(503, 'updates_unavailable', 'No update key (is minisign installed?).');
    sendJson(res, 200, { pubkey: updates.key.base64, key_id: updates.key.keyId, public_key_file: updates.key.text });
  });
  router.post(p('/update'), (req, res) => {
    const body = controlBody(req);
    if (typeof body.version !== 'string') throw new HttpError(400, 'invalid_request', 'Give the "version" to offer.');
    if (body.package_path !== undefined && typeof body.package_path !== 'string') throw new HttpError(400, 'invalid_request', '"package_path" must be a file path.');
    const manifest = updates.publish({
      version: body.version,
      notes: typeof body.notes === 'string' ? body.notes : `Talvexia ${body.version}`,
      pub_date: typeof body.pub_date === 'string' ? body.pub_date : new Date().toISOString(),
      package_path: body.package_path as string | undefined,
    });
    sendJson(res, 200, manifest);
  });
}
