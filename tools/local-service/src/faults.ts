// Injected failures: the next N requests to a path answer with a given status
// (and body), are held without an answer until the client gives up, or are
// held and then answered as usual once the control interface releases them, or
// answered late (as usual, or with the given status).
import { HttpError } from './http.ts';

export interface Fault {
  id: number;
  /** Origin name ("api", "idp", ...); any origin when absent. */
  origin: string | null;
  /** Any method when absent. */
  method: string | null;
  /** Exact path, or a prefix when it ends in "*". */
  path: string;
  remaining: number;
  status: number | null;
  body: string | null;
  hang: boolean;
  /** Answered as usual, but only once released. */
  hold: boolean;
  /** Wait before answering; with no status the service then answers as usual. */
  delayMs: number;
}

export class Faults {
  private nextId = 1;
  private rules: Fault[] = [];
  private held: (() => void)[] = [];

  add(rule: Record<string, unknown>): Fault {
    const { origin, method, path, count, status, body, hang, hold, delay_ms: delayMs } = rule;
    if (typeof path !== 'string' || !path.startsWith('/')) throw new HttpError(400, 'invalid_fault', '"path" must be a path starting with "/".');
    if (origin !== undefined && typeof origin !== 'string') throw new HttpError(400, 'invalid_fault', '"origin" must be an origin name.');
    if (method !== undefined && typeof method !== 'string') throw new HttpError(400, 'invalid_fault', '"method" must be a text.');
    if (count !== undefined && (typeof count !== 'number' || !Number.isInteger(count) || count < 1)) throw new HttpError(400, 'invalid_fault', '"count" must be a positive integer.');
    if (hang !== undefined && typeof hang !== 'boolean') throw new HttpError(400, 'invalid_fault', '"hang" must be a boolean.');
    if (hold !== undefined && typeof hold !== 'boolean') throw new HttpError(400, 'invalid_fault', '"hold" must be a boolean.');
    if (hang === true && hold === true) throw new HttpError(400, 'invalid_fault', 'Give "hang" or "hold", not both.');
    if (body !== undefined && typeof body !== 'string') throw new HttpError(400, 'invalid_fault', '"body" must be a text.');
    if (delayMs !== undefined && (typeof delayMs !== 'number' || !Number.isInteger(delayMs) || delayMs < 0 || delayMs > 600_000)) {
      throw new HttpError(400, 'invalid_fault', '"delay_ms" must be an integer from 0 to 600000.');
    }
    const late = delayMs !== undefined && status === undefined;
    const answered = !hang && !hold && !late;
    if (answered && (typeof status !== 'number' || !Number.isInteger(status) || status < 200 || status > 599)) {
      throw new HttpError(400, 'invalid_fault', 'Give "status" (200 to 599), "hang": true, "hold": true or "delay_ms".');
    }
    const fault: Fault = {
      id: this.nextId++,
      origin: (origin as string | undefined) ?? null,
      method: typeof method === 'string' ? method.toUpperCase() : null,
      path,
      remaining: (count as number | undefined) ?? 1,
      status: answered ? (status as number) : null,
      body: (body as string | undefined) ?? null,
      hang: hang === true,
      hold: hold === true,
      delayMs: (delayMs as number | undefined) ?? 0,
    };
    this.rules.push(fault);
    return fault;
  }

  /** The first rule that fits the request, used up by one. */
  take(origin: string, method: string, path: string): Fault | undefined {
    const rule = this.rules.find(
      (r) =>
        (r.origin === null || r.origin === origin) &&
        (r.method === null || r.method === method) &&
        (r.path.endsWith('*') ? path.startsWith(r.path.slice(0, -1)) : r.path === path),
    );
    if (!rule) return undefined;
    rule.remaining--;
    if (rule.remaining <= 0) this.rules = this.rules.filter((r) => r !== rule);
    return rule;
  }

  /** Resolves once `release` is called. */
  heldUntilReleased(): Promise<void> {
    return new Promise((resolve) => this.held.push(resolve));
  }

  /** Lets every held request go on to its usual answer; says how many there were. */
  release(): number {
    const held = this.held;
    this.held = [];
    for (const resume of held) resume();
    return held.length;
  }

  list(): Fault[] {
    return this.rules;
  }

  /** Forgets every rule and lets the held requests go on. */
  clear(): void {
    this.rules = [];
    this.release();
  }
}
