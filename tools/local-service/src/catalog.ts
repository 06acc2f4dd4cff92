// The made-up companies, job postings and automatic applications the service
// hands out. Everything is derived from an index, so a data folder keeps only
// what requests changed; addresses are filled in when a record is served.

export interface Company {
  id: number;
  name: string;
  slug: string;
  /** RGB of the generated logo. */
  color: [number, number, number];
  /** How the logo address looks: versioned file, plain file, extension-less path, or no logo. */
  logo: 'versioned' | 'plain' | 'bare' | 'none';
}

export const COMPANIES: Company[] = [
  { id: 12345, name: 'Acme Analytics', slug: 'acme', color: [47, 141, 106], logo: 'versioned' },
  { id: 12346, name: 'Northwind Labs', slug: 'northwind', color: [55, 85, 145], logo: 'plain' },
  { id: 12347, name: 'Globex', slug: 'globex', color: [148, 12, 0], logo: 'bare' },
  { id: 12348, name: 'Initech', slug: 'initech', color: [120, 108, 120], logo: 'plain' },
  { id: 12349, name: 'Umbrella Health', slug: 'umbrella', color: [196, 40, 60], logo: 'versioned' },
  { id: 12350, name: 'Hooli', slug: 'hooli', color: [52, 152, 219], logo: 'plain' },
  { id: 12351, name: 'Stark Robotics', slug: 'stark', color: [168, 120, 20], logo: 'none' },
  { id: 12352, name: 'Wayne Logistics', slug: 'wayne', color: [42, 35, 42], logo: 'bare' },
  { id: 12353, name: 'Vandelay Imports', slug: 'vandelay', color: [85, 145, 180], logo: 'plain' },
  { id: 12354, name: 'Soylent Foods', slug: 'soylent', color: [95, 189, 130], logo: 'versioned' },
  { id: 12355, name: 'Tyrell Systems', slug: 'tyrell', color: [35, 45, 95], logo: 'plain' },
  { id: 12356, name: 'Aperture Science', slug: 'aperture', color: [245, 158, 11], logo: 'none' },
  { id: 12357, name: 'Wonka Industries', slug: 'wonka', color: [146, 64, 14], logo: 'plain' },
];

export function companyBySlug(slug: string): Company | undefined {
  return COMPANIES.find((c) => c.slug === slug);
}

// A company the catalogue lacks, made up from the name a push gave (say, a
// README's example): the name as given and a logo in a colour of its own. Its
// slug alone gives the logo, so the logo host needs no state.
const MADE_UP = 'made-up-';

export function madeUpCompany(name: string): Company {
  const words = name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  const slug = `${MADE_UP}${words || 'company'}-${hash(name).toString(16).padStart(8, '0')}`;
  return { id: 0, name, slug, color: colourOf(slug), logo: 'plain' };
}

/** A catalogue company, or the logo-bearing part of a made-up one, by slug. */
export function logoCompanyBySlug(slug: string): Company | undefined {
  if (!slug.startsWith(MADE_UP)) return companyBySlug(slug);
  return { id: 0, name: slug, slug, color: colourOf(slug), logo: 'plain' };
}

/** The company of a posting or application: a catalogue one, or the made-up one it names. */
export function companyOf(record: { company_slug: string; company_name?: string }): Company {
  if (record.company_name !== undefined) return madeUpCompany(record.company_name);
  return companyBySlug(record.company_slug) ?? COMPANIES[0]!;
}

function hash(text: string): number {
  let h = 0x811c9dc5; // FNV-1a
  for (const byte of Buffer.from(text)) h = Math.imul(h ^ byte, 0x01000193) >>> 0;
  return h;
}

function colourOf(slug: string): [number, number, number] {
  const h = hash(slug);
  // Dark enough for the logo's white disc to show.
  return [40 + (h & 0x7f), 40 + ((h >>> 8) & 0x7f), 40 + ((h >>> 16) & 0x7f)];
}

export function companyById(id: number): Company | undefined {
  return COMPANIES.find((c) => c.id === id);
}

/** Path of the company's logo on the logo host, or null when it has none. */
export function logoPath(company: Company): string | null {
  switch (company.logo) {
    case 'versioned':
      return `/logos/${company.slug}.png?v=3`;
    case 'plain':
      return `/logos/${company.slug}.png`;
    case 'bare':
      return `/company/${company.id}`;
    case 'none':
      return null;
  }
}

const TITLES = [
  'Senior Data Engineer',
  'Frontend Engineer (React)',
  'Backend Engineer, Payments',
  'Machine Learning Engineer',
  'Site Reliability Engineer',
  'Product Designer',
  'Staff Software Engineer',
  'DevOps Engineer',
  'Data Analyst',
  'Full-Stack Developer',
  'iOS Engineer',
  'Senior Security Engineer',
  'Platform Engineer',
  'QA Automation Engineer',
  'Engineering Manager',
];

interface Place {
  display: string;
  remote: string | null;
  currency: string | null;
}

const PLACES: Place[] = [
  { display: 'Remote (US)', remote: 'Remote', currency: 'USD' },
  { display: 'New York, NY', remote: 'On-site', currency: 'USD' },
  { display: 'San Francisco, CA', remote: 'Hybrid', currency: 'USD' },
  { display: '', remote: 'Hybrid', currency: 'USD' },
  { display: 'Berlin, Germany', remote: 'Hybrid', currency: 'EUR' },
  { display: 'London, UK', remote: 'On-site', currency: 'GBP' },
  { display: '', remote: null, currency: null },
  { display: 'Austin, TX', remote: 'Remote', currency: 'USD' },
];

const SKILLS = ['Python', 'SQL', 'TypeScript', 'React', 'Go', 'Kubernetes', 'AWS', 'Terraform', 'Spark', 'PostgreSQL', 'Figma', 'Rust'];

/** A job posting as the service keeps it; `toFeedJob` makes the wire form. */
export interface JobRecord {
  id: number;
  notification_id: number;
  title: string;
  company_slug: string;
  /** Only for a made-up company: the name the push gave. */
  company_name?: string;
  location_display: string | null;
  attributes: { type: string; display_value: string }[];
  salary_min: number | null;
  salary_max: number | null;
  salary_currency: string | null;
  is_apply_supported: boolean;
  display_at: string | null;
  created_at: string;
  matched_skills: { name: string }[];
  skill_count: number;
  /** Seeded state for a user who has not touched the job. */
  seed_read: boolean;
  seed_not_interested: boolean;
  seed_applied: boolean;
}

export const SEED_JOB_COUNT = 120;
const FIRST_SEED_JOB_ID = 1001;
const FIRST_SEED_NOTIFICATION_ID = 5001;
const HOUR = 3600_000;

function salaryFor(i: number, place: Place): Pick<JobRecord, 'salary_min' | 'salary_max' | 'salary_currency'> {
  const currency = i % 11 === 0 ? null : place.currency;
  if (i % 5 === 0) return { salary_min: null, salary_max: null, salary_currency: currency };
  const min = 90_000 + (i % 9) * 7_500 + (i % 2) * 500;
  if (i % 5 === 1) return { salary_min: min, salary_max: null, salary_currency: currency };
  return { salary_min: min, salary_max: min + 30_000 + (i % 4) * 5_000, salary_currency: currency };
}

/** Job number `i` of the catalogue; `at` is its display time. */
export function makeJob(i: number, id: number, notificationId: number, at: number): JobRecord {
  const title = TITLES[i % TITLES.length]!;
  const company = COMPANIES[(i * 7) % COMPANIES.length]!;
  const place = PLACES[i % PLACES.length]!;
  const attributes: JobRecord['attributes'] = [];
  if (place.remote) attributes.push({ type: 'remote_type', display_value: place.remote });
  if (title.startsWith('Senior') || title.startsWith('Staff')) attributes.push({ type: 'seniority', display_value: title.split(' ')[0]! });
  const skillCount = 1 + (i % 3);
  const matched = Array.from({ length: skillCount }, (_, k) => ({ name: SKILLS[(i + k * 5) % SKILLS.length]! }));
  const applySupported = i % 3 !== 0;
  return {
    id,
    notification_id: notificationId,
    title,
    company_slug: company.slug,
    location_display: place.display,
    attributes,
    ...salaryFor(i, place),
    is_apply_supported: applySupported,
    display_at: i % 19 === 7 ? null : new Date(at).toISOString(),
    created_at: new Date(at - 10 * 60_000).toISOString(),
    matched_skills: matched,
    skill_count: skillCount + (i % 4),
    seed_read: false,
    seed_not_interested: false,
    seed_applied: false,
  };
}

/** The fixed backlog of postings every user's feed starts with, newest last. */
export function seedJobs(epoch: number): JobRecord[] {
  return Array.from({ length: SEED_JOB_COUNT }, (_, i) => {
    const job = makeJob(i, FIRST_SEED_JOB_ID + i, FIRST_SEED_NOTIFICATION_ID + i, epoch - (SEED_JOB_COUNT - 1 - i) * 3 * HOUR);
    // The newest twenty are unread; some older ones were dismissed or applied to.
    job.seed_read = i < SEED_JOB_COUNT - 20;
    job.seed_not_interested = i % 17 === 5;
    job.seed_applied = job.is_apply_supported && i % 13 === 0;
    return job;
  });
}

export const FIRST_PUSHED_JOB_ID = FIRST_SEED_JOB_ID + 10_000;
export const FIRST_PUSHED_NOTIFICATION_ID = FIRST_SEED_NOTIFICATION_ID + 10_000;

export interface Origins {
  api: string;
  ws: string;
  idp: string;
  auth: string;
  logos: string;
  updates: string;
  analytics: string;
  web: string;
}

export function logoUrl(origins: Origins, company: Company): string | null {
  const path = logoPath(company);
  return path === null ? null : origins.logos + path;
}

export function jobUrl(origins: Origins, jobId: number): string {
  return `${origins.web}/jobs/${jobId}`;
}

export interface JobUserState {
  read_at: string | null;
  is_not_interested: boolean;
  is_applied: boolean;
}

export function toFeedJob(job: JobRecord, state: JobUserState, origins: Origins): Record<string, unknown> {
  const company = companyOf(job);
  return {
    id: job.id,
    title: job.title,
    company: { name: company.name, logo_url: logoUrl(origins, company) },
    location_display: job.location_display,
    attributes: job.attributes,
    salary_min: job.salary_min,
    salary_max: job.salary_max,
    salary_currency: job.salary_currency,
    url: jobUrl(origins, job.id),
    read_at: state.read_at,
    is_not_interested: state.is_not_interested,
    is_applied: state.is_applied,
    is_apply_supported: job.is_apply_supported,
    display_at: job.display_at,
    created_at: job.created_at,
    notification_id: job.notification_id,
    matched_skills: job.matched_skills,
    skill_count: job.skill_count,
  };
}

/** Toast text for a pushed job: the location, then the salary when there is one. */
export function pushBody(job: JobRecord): string {
  const place = job.location_display || job.attributes.find((a) => a.type === 'remote_type')?.display_value || 'Remote';
  if (job.salary_min === null) return place;
  const currency = job.salary_currency || 'USD';
  const k = (n: number) => `${Math.floor(n / 1000)}k`;
  const salary = job.salary_max === null ? `${currency} ${k(job.salary_min)}+` : `${currency} ${k(job.salary_min)} - ${k(job.salary_max)}`;
  return `${place} · ${salary}`;
}

/** An application the service made for the user, as kept; addresses are filled in when served. */
export interface ApplicationRecord {
  id: number;
  job_id: number;
  job_title: string;
  company_slug: string;
  /** Only for a made-up company: the name the push gave. */
  company_name?: string;
  status: string;
  pipeline_stage: string | null;
  is_closed: boolean;
  is_ineligible: boolean;
  error: string | null;
  submitted_at: string | null;
  created_at: string;
  salary_min: number | null;
  salary_max: number | null;
  salary_currency: string | null;
}

type Outcome = Pick<ApplicationRecord, 'status' | 'pipeline_stage' | 'is_closed' | 'is_ineligible' | 'error'>;

const OUTCOMES: Outcome[] = [
  { status: 'submitted', pipeline_stage: 'applied', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'screen', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'interviewing', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'applied', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'offer', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'rejected', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'applied', is_closed: true, is_ineligible: false, error: null },
  { status: 'failed', pipeline_stage: null, is_closed: false, is_ineligible: false, error: 'The application form asked for a captcha.' },
  { status: 'timeout', pipeline_stage: null, is_closed: false, is_ineligible: false, error: 'The careers site did not answer in time.' },
  { status: 'skipped', pipeline_stage: null, is_closed: false, is_ineligible: true, error: 'The posting requires US work authorization.' },
  { status: 'expired', pipeline_stage: null, is_closed: false, is_ineligible: false, error: null },
  { status: 'skipped', pipeline_stage: null, is_closed: false, is_ineligible: false, error: 'The posting asks for a cover letter.' },
  { status: 'bot_blocked', pipeline_stage: null, is_closed: false, is_ineligible: false, error: 'The careers site blocked automated applying.' },
  { status: 'pending', pipeline_stage: null, is_closed: false, is_ineligible: false, error: null },
  { status: 'confirmed', pipeline_stage: 'applied', is_closed: false, is_ineligible: false, error: null },
  { status: 'submitted', pipeline_stage: 'screen', is_closed: false, is_ineligible: false, error: null },
];

export const SEED_APPLICATION_COUNT = 64;

/** The automatic applications a user with the plan already has, newest first. */
export function seedApplications(epoch: number, firstId: number): ApplicationRecord[] {
  return Array.from({ length: SEED_APPLICATION_COUNT }, (_, i) => {
    const job = makeJob(i + 3, 9001 + i, 0, epoch - i * 5 * HOUR);
    const outcome = OUTCOMES[i % OUTCOMES.length]!;
    const created = epoch - i * 5 * HOUR - 30 * 60_000;
    const submitted = (outcome.status === 'submitted' || outcome.status === 'confirmed') && i % 10 !== 9;
    return {
      id: firstId + i,
      job_id: job.id,
      job_title: job.title,
      company_slug: job.company_slug,
      ...outcome,
      submitted_at: submitted ? new Date(created + 20 * 60_000).toISOString() : null,
      created_at: new Date(created).toISOString(),
      salary_min: job.salary_min,
      salary_max: job.salary_max,
      salary_currency: job.salary_currency,
    };
  });
}

export function toApplication(app: ApplicationRecord, origins: Origins): Record<string, unknown> {
  const company = companyOf(app);
  return {
    id: app.id,
    job_id: app.job_id,
    job_title: app.job_title,
    company_name: company.name,
    company_logo_url: logoUrl(origins, company),
    job_url: jobUrl(origins, app.job_id),
    status: app.status,
    pipeline_stage: app.pipeline_stage,
    is_closed: app.is_closed,
    is_ineligible: app.is_ineligible,
    error: app.error,
    submitted_at: app.submitted_at,
    created_at: app.created_at,
    salary_min: app.salary_min,
    salary_max: app.salary_max,
    salary_currency: app.salary_currency,
  };
}
