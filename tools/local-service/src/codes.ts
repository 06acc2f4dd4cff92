// Six-digit e-mail codes: the one-time sign-in code of the product's service and
// the identity provider's sign-up and reset codes. "Sending" one prints it.
import { randomInt } from 'node:crypto';
import type { Records } from './records.ts';

export type CodePurpose = 'otp' | 'signup' | 'reset';

const LIFETIME_MS: Record<CodePurpose, number> = { otp: 10 * 60_000, signup: 24 * 3600_000, reset: 3600_000 };

export type CodeCheck = 'ok' | 'mismatch' | 'expired' | 'none';

export class CodeBook {
  private readonly pending = new Map<string, { code: string; expiresAt: number }>();

  constructor(
    private readonly records: Records,
    private readonly log: (line: string) => void,
  ) {}

  /** Makes a new code for the address (replacing an older one of that purpose) and "mails" it. */
  send(email: string, purpose: CodePurpose): string {
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    this.pending.set(`${purpose}:${email}`, { code, expiresAt: Date.now() + LIFETIME_MS[purpose] });
    this.records.add('codes', { email, purpose, code });
    this.log(`e-mail code for ${email} (${purpose}): ${code}`);
    return code;
  }

  /** Checks a code; a matching one is used up. */
  check(email: string, purpose: CodePurpose, code: string): CodeCheck {
    const key = `${purpose}:${email}`;
    const entry = this.pending.get(key);
    if (!entry) return 'none';
    if (entry.expiresAt <= Date.now()) {
      this.pending.delete(key);
      return 'expired';
    }
    if (entry.code !== code) return 'mismatch';
    this.pending.delete(key);
    return 'ok';
  }

  /** Lets a pending code run out at once (for tests of expired codes). */
  expire(email: string, purpose: CodePurpose): boolean {
    const entry = this.pending.get(`${purpose}:${email}`);
    if (!entry) return false;
    entry.expiresAt = 0;
    return true;
  }
}
