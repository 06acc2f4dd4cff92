// The product's web application as far as the app opens it in the browser:
// the dashboard, the account page, and the postings and share links.
import { companyOf } from './catalog.ts';
import type { Context } from './context.ts';
import { escapeHtml, intParam, page, sendHtml, type Router } from './http.ts';

export function addWebRoutes(router: Router, ctx: Context): void {
  router.get('/', (_req, res) => sendHtml(res, 200, page('Talvexia dashboard', '<h1>Talvexia dashboard</h1><p class="note">Local stand-in of the product\'s web application.</p>')));
  router.get('/account', (_req, res) => {
    const s = ctx.settings.subscription;
    sendHtml(res, 200, page('Your account', `<h1>Your account</h1><p>Plan: ${escapeHtml(String(s.plan))} (${s.is_active ? 'active' : 'inactive'}${s.is_beta ? ', beta' : ''})</p><p class="note">Local stand-in: plans are set through the control interface.</p>`));
  });
  router.get('/jobs/:id', (req, res) => {
    const id = intParam(req, 'id');
    const job = ctx.store.job(id);
    const title = job ? `${job.title} at ${companyOf(job).name}` : `Job ${id}`;
    sendHtml(res, 200, page(title, `<h1>${escapeHtml(title)}</h1><p class="note">Local stand-in of the posting's page.</p>`));
  });
}
