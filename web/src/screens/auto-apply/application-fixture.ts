// An automatic application as the service lists it, for the panel's tests.
import type { Application } from '../../services/api';

export function application(id: number, fields: Partial<Application> = {}): Application {
  return {
    id,
    job_id: 1000 + id,
    job_title: `Job ${id}`,
    company_name: 'Acme Analytics',
    company_logo_url: null,
    job_url: `https://jobs.example.test/${id}`,
    status: 'submitted',
    pipeline_stage: 'applied',
    is_closed: false,
    is_ineligible: false,
    error: null,
    // Higher ids are newer.
    submitted_at: new Date(Date.UTC(2026, 0, 1) + id * 60_000).toISOString(),
    created_at: new Date(Date.UTC(2026, 0, 1) + id * 60_000 - 1000).toISOString(),
    ...fields,
  };
}
