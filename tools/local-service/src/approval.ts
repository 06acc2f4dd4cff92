// The stand-in for "the user picks an account at Google or Apple": a small form,
// or an immediate answer when tests set the mode to "auto" or "deny".
import { randomBytes } from 'node:crypto';
import type { ServerResponse } from 'node:http';
import type { Context } from './context.ts';
import { escapeHtml, formBody, HttpError, page, sendHtml, type Request } from './http.ts';

const PENDING_MS = 10 * 60_000;

/** Sign-in requests waiting for the form's answer, by a random id. */
export class Pending<T> {
  private readonly items = new Map<string, { value: T; expiresAt: number }>();

  add(value: T): string {
    const id = randomBytes(16).toString('base64url');
    this.items.set(id, { value, expiresAt: Date.now() + PENDING_MS });
    return id;
  }

  take(id: string): T | undefined {
    const item = this.items.get(id);
    this.items.delete(id);
    return item && item.expiresAt > Date.now() ? item.value : undefined;
  }
}

export type Decision = { approved: true; email: string } | { approved: false };

export function defaultEmail(ctx: Context, provider: string): string {
  return (ctx.settings.hosted_sign_in.email ?? `${provider}.user@example.test`).trim().toLowerCase();
}

/**
 * Answers an authorization start: with the form, or at once through `finish`
 * when the mode says so.
 */
export function startApproval<T>(
  ctx: Context,
  res: ServerResponse,
  pending: Pending<T>,
  value: T,
  opts: { provider: string; action: string; finish: (decision: Decision) => void },
): void {
  const mode = ctx.settings.hosted_sign_in.mode;
  if (mode === 'auto') return opts.finish({ approved: true, email: defaultEmail(ctx, opts.provider) });
  if (mode === 'deny') return opts.finish({ approved: false });
  const id = pending.add(value);
  sendHtml(
    res,
    200,
    page(
      `Sign in with ${opts.provider}`,
      `<h1>Sign in with ${escapeHtml(opts.provider)}</h1>
<p class="note">Local stand-in: any address signs in; no password is asked.</p>
<form method="post" action="${escapeHtml(opts.action)}">
<input type="hidden" name="request" value="${id}">
<label>E-mail address<input name="email" type="email" value="${escapeHtml(defaultEmail(ctx, opts.provider))}" required></label>
<button name="decision" value="approve" type="submit">Continue</button>
<button name="decision" value="deny" type="submit" formnovalidate>Cancel</button>
</form>`,
    ),
  );
}

/** Reads the form's answer; 400 when the request is unknown or has run out. */
export function finishApproval<T>(req: Request, pending: Pending<T>): { value: T; decision: Decision } {
  const form = formBody(req);
  const value = pending.take(form.get('request') ?? '');
  if (value === undefined) throw new HttpError(400, 'invalid_request', 'This sign-in request is unknown or has expired. Start again from the app.');
  if (form.get('decision') !== 'approve') return { value, decision: { approved: false } };
  const email = (form.get('email') ?? '').trim().toLowerCase();
  if (!/^[^\s@]+@[^\s@]+$/.test(email)) throw new HttpError(400, 'invalid_email', 'Give an e-mail address.');
  return { value, decision: { approved: true, email } };
}
