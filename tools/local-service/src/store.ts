// What survives a restart, kept as one JSON file in the data folder and
// rewritten atomically after each change: users, refresh tokens (hashed),
// pushed postings and each user's feed, apply and application state.
import { createHash, randomBytes, randomUUID, scryptSync, timingSafeEqual } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { FIRST_PUSHED_JOB_ID, FIRST_PUSHED_NOTIFICATION_ID, seedApplications, seedJobs, type ApplicationRecord, type JobRecord } from './catalog.ts';

export type FinalApplyStatus = 'submitted' | 'confirmed' | 'failed' | 'skipped';

export interface ApplyRecord {
  job_id: number;
  started_at: number;
  resume_id: number | string | null;
  outcome: FinalApplyStatus;
  step_ms: number;
  /** Set once the final status has been reached and its effects applied. */
  finished: boolean;
}

export interface User {
  sub: string;
  email: string;
  created_at: string;
  /** False only for an identity-provider sign-up that waits for its code. */
  confirmed: boolean;
  password_hash: string | null;
  auto_apply_enabled: boolean;
  /** Per notification id: what the user changed. */
  jobs: Record<string, { read_at?: string | null; not_interested?: boolean }>;
  /** Per job id. */
  applies: Record<string, ApplyRecord>;
  applications: ApplicationRecord[] | null;
  survey_answered: boolean;
}

export type TokenKind = 'cognito' | 'native';

export interface RefreshRecord {
  email: string;
  kind: TokenKind;
  expires_at: number;
}

interface Saved {
  version: 1;
  seed_epoch: number;
  users: Record<string, User>;
  refresh_tokens: Record<string, RefreshRecord>;
  pushed_jobs: JobRecord[];
  next_job_id: number;
  next_notification_id: number;
  next_application_id: number;
  push_counter: number;
}

const REFRESH_LIFETIME_MS = 30 * 24 * 3600_000;

function hashToken(token: string): string {
  return createHash('sha256').update(token).digest('hex');
}

export function hashPassword(password: string): string {
  const salt = randomBytes(16);
  return `${salt.toString('hex')}:${scryptSync(password, salt, 32).toString('hex')}`;
}

export function passwordMatches(password: string, stored: string | null): boolean {
  if (!stored) return false;
  const [salt, hash] = stored.split(':');
  if (!salt || !hash) return false;
  const expected = Buffer.from(hash, 'hex');
  const given = scryptSync(password, Buffer.from(salt, 'hex'), 32);
  return given.length === expected.length && timingSafeEqual(given, expected);
}

/** Reads or creates a secret file of the data folder, readable by the owner only. */
export function secretFile(dataDir: string, name: string, bytes = 32): Buffer {
  const path = join(dataDir, name);
  if (existsSync(path)) return Buffer.from(readFileSync(path, 'utf8').trim(), 'hex');
  const key = randomBytes(bytes);
  writeFileSync(path, key.toString('hex') + '\n', { mode: 0o600 });
  chmodSync(path, 0o600);
  return key;
}

export class Store {
  private readonly file: string;
  private data: Saved;
  readonly seedJobs: JobRecord[];

  constructor(readonly dataDir: string) {
    mkdirSync(dataDir, { recursive: true });
    this.file = join(dataDir, 'state.json');
    this.data = existsSync(this.file) ? (JSON.parse(readFileSync(this.file, 'utf8')) as Saved) : Store.fresh();
    if (this.data.version !== 1) throw new Error(`${this.file}: unknown state version ${String(this.data.version)}`);
    this.seedJobs = seedJobs(this.data.seed_epoch);
    this.save();
  }

  private static fresh(): Saved {
    return {
      version: 1,
      seed_epoch: Date.now(),
      users: {},
      refresh_tokens: {},
      pushed_jobs: [],
      next_job_id: FIRST_PUSHED_JOB_ID,
      next_notification_id: FIRST_PUSHED_NOTIFICATION_ID,
      next_application_id: 70_001,
      push_counter: 0,
    };
  }

  save(): void {
    const tmp = `${this.file}.tmp`;
    writeFileSync(tmp, JSON.stringify(this.data, null, 1), { mode: 0o600 });
    renameSync(tmp, this.file);
  }

  get seedEpoch(): number {
    return this.data.seed_epoch;
  }

  user(email: string): User | undefined {
    return this.data.users[email];
  }

  userBySub(sub: string): User | undefined {
    return Object.values(this.data.users).find((u) => u.sub === sub);
  }

  /** The account of the address, made (confirmed) when there is none. */
  ensureUser(email: string, confirmed = true): User {
    let user = this.data.users[email];
    if (!user) {
      user = {
        sub: randomUUID(),
        email,
        created_at: new Date().toISOString(),
        confirmed,
        password_hash: null,
        auto_apply_enabled: false,
        jobs: {},
        applies: {},
        applications: null,
        survey_answered: false,
      };
      this.data.users[email] = user;
      this.save();
    }
    return user;
  }

  /** The user's automatic applications, seeded on first use. */
  applications(user: User): ApplicationRecord[] {
    if (!user.applications) {
      user.applications = seedApplications(this.data.seed_epoch, this.data.next_application_id);
      this.data.next_application_id += user.applications.length;
      this.save();
    }
    return user.applications;
  }

  nextApplicationId(): number {
    return this.data.next_application_id++;
  }

  issueRefreshToken(email: string, kind: TokenKind): string {
    const token = randomBytes(32).toString('base64url');
    this.data.refresh_tokens[hashToken(token)] = { email, kind, expires_at: Date.now() + REFRESH_LIFETIME_MS };
    this.save();
    return token;
  }

  /** The record of a live refresh token of the given kind, else undefined. */
  refreshToken(token: string, kind: TokenKind): RefreshRecord | undefined {
    const rec = this.data.refresh_tokens[hashToken(token)];
    if (!rec || rec.kind !== kind || rec.expires_at <= Date.now()) return undefined;
    return rec;
  }

  /** Revokes every refresh token, or those of one address; returns how many. */
  revokeRefreshTokens(email?: string): number {
    let n = 0;
    for (const [hash, rec] of Object.entries(this.data.refresh_tokens)) {
      if (email === undefined || rec.email === email) {
        delete this.data.refresh_tokens[hash];
        n++;
      }
    }
    this.save();
    return n;
  }

  /** Every posting, newest (highest notification id) first. */
  allJobs(): JobRecord[] {
    return [...this.data.pushed_jobs, ...this.seedJobs].sort((a, b) => b.notification_id - a.notification_id);
  }

  job(id: number): JobRecord | undefined {
    return this.data.pushed_jobs.find((j) => j.id === id) ?? this.seedJobs.find((j) => j.id === id);
  }

  jobByNotification(notificationId: number): JobRecord | undefined {
    return this.data.pushed_jobs.find((j) => j.notification_id === notificationId) ?? this.seedJobs.find((j) => j.notification_id === notificationId);
  }

  /** Reserves ids for a new pushed posting and the catalogue index to build it from. */
  nextPush(): { id: number; notificationId: number; index: number } {
    const next = { id: this.data.next_job_id++, notificationId: this.data.next_notification_id++, index: this.data.push_counter++ };
    this.save();
    return next;
  }

  addPushedJob(job: JobRecord): void {
    this.data.pushed_jobs.push(job);
    this.save();
  }
}
