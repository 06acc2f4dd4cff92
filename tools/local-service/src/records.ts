// In-memory lists of what the service received, for tests and demos to read
// through the control interface. Never written to disk; each list keeps its
// newest entries only.

const LIMIT = 5000;

export const RECORD_KINDS = [
  'requests',
  'acks',
  'socket_messages',
  'codes',
  'analytics',
  'feedback',
  'survey_answers',
  'device_tokens',
  'auth_config',
] as const;
export type RecordKind = (typeof RECORD_KINDS)[number];

export interface Entry {
  seq: number;
  at: string;
  [key: string]: unknown;
}

export class Records {
  private seq = 0;
  private readonly lists = new Map<RecordKind, Entry[]>(RECORD_KINDS.map((k) => [k, []]));

  add(kind: RecordKind, fields: Record<string, unknown>): Entry {
    const entry: Entry = { seq: ++this.seq, at: new Date().toISOString(), ...fields };
    const list = this.lists.get(kind)!;
    list.push(entry);
    if (list.length > LIMIT) list.splice(0, list.length - LIMIT);
    return entry;
  }

  list(kind: RecordKind): Entry[] {
    return this.lists.get(kind)!;
  }

  clear(): void {
    for (const list of this.lists.values()) list.length = 0;
  }
}
