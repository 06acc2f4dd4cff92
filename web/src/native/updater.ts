// The self-update plugin: a check against the configured manifest, and
// the download and install of what it found, with progress.
import { Channel, pluginInvoke } from './core';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface UpdateRecord {
  rid: number;
  version: string;
  currentVersion: string;
  body?: string;
  date?: string;
}

export class Update {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly body?: string;
  readonly date?: string;

  constructor(record: UpdateRecord) {
    this.rid = record.rid;
    this.version = record.version;
    this.currentVersion = record.currentVersion;
    this.body = record.body;
    this.date = record.date;
  }

  // Resolves once the package is downloaded, verified and in place.
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    try {
      await pluginInvoke('updater', 'download_and_install', { rid: this.rid, onEvent: channel });
    } finally {
      channel.close();
    }
  }

  async close(): Promise<void> {
    await pluginInvoke('resources', 'close', { rid: this.rid });
  }
}

const optionalText = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

// The record as the plugin sent it; one without its id and version texts is
// no update the page could show or install.
function readUpdateRecord(answer: unknown): UpdateRecord {
  const record = (answer !== null && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const { rid, version, currentVersion } = record;
  if (typeof rid !== 'number' || typeof version !== 'string' || typeof currentVersion !== 'string') {
    throw new Error('Update check failed');
  }
  return { rid, version, currentVersion, body: optionalText(record.body), date: optionalText(record.date) };
}

// Null when the manifest names no newer version.
export async function check(): Promise<Update | null> {
  const answer = await pluginInvoke<unknown>('updater', 'check');
  return answer ? new Update(readUpdateRecord(answer)) : null;
}
