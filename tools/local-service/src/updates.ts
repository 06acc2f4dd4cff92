// The update host: "latest.json" and the package it names, signed with a
// throwaway minisign key pair made in the data folder on first use (the
// secret key never leaves it). The app's local build takes the public key.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync, createReadStream } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import type { Origins } from './catalog.ts';
import { HttpError, sendJson, type Router } from './http.ts';

/** Platform key of the manifest for Linux builds. */
export const PLATFORM = 'linux-x86_64';
export const RUNNING_VERSION = '1.6.19';

export interface UpdateKey {
  /** The two-line minisign public key file. */
  text: string;
  /** Its Base64 text, the form the app's configuration takes. */
  base64: string;
  keyId: string;
}

export interface KeyFiles {
  pub: string;
  sec: string;
}

/** The key pair of a data folder. */
export function keyPaths(dataDir: string): KeyFiles {
  const dir = join(dataDir, 'update-key');
  return { pub: join(dir, 'minisign.pub'), sec: join(dir, 'minisign.key') };
}

/** A key pair named by its secret key file; the public key sits beside it as ".pub". */
export function keyPathsFor(secretKeyFile: string): KeyFiles {
  const sec = resolve(secretKeyFile);
  return { sec, pub: sec.endsWith('.key') ? `${sec.slice(0, -4)}.pub` : `${sec}.pub` };
}

/** Makes the key pair when it is not there yet; throws when minisign is missing. */
export function ensureUpdateKey(files: KeyFiles): UpdateKey {
  const { pub, sec } = files;
  if (!existsSync(pub) || !existsSync(sec)) {
    mkdirSync(dirname(sec), { recursive: true, mode: 0o700 });
    mkdirSync(dirname(pub), { recursive: true });
    execFileSync('minisign', ['-G', '-f', '-W', '-p', pub, '-s', sec], { stdio: ['ignore', 'ignore', 'pipe'] });
    chmodSync(sec, 0o600);
  }
  const text = readFileSync(pub, 'utf8');
  // minisign drops the id's leading zeros; it is named in 16 digits.
  const keyId = (/minisign public key ([0-9A-F]{1,16})$/m.exec(text)?.[1] ?? '').padStart(16, '0');
  return { text, base64: Buffer.from(text).toString('base64'), keyId };
}

export interface Release {
  version: string;
  notes: string;
  pub_date: string;
  /** File to publish as the package; a small placeholder script when absent. */
  package_path?: string;
}

export class Updates {
  private manifest: Record<string, unknown> | null = null;
  private readonly packages = new Map<string, string>();
  private unavailable: string | null = null;
  key: UpdateKey | null = null;

  constructor(
    private readonly dataDir: string,
    private readonly keyFiles: KeyFiles,
    private readonly origins: Origins,
    private readonly log: (line: string) => void,
  ) {
    try {
      this.key = ensureUpdateKey(keyFiles);
    } catch (e) {
      this.unavailable = `minisign could not make the update key: ${(e as Error).message}`;
      this.log(`updates disabled: ${this.unavailable}`);
    }
  }

  /** Signs the release's package and makes it the one "latest.json" offers. */
  publish(release: Release): Record<string, unknown> {
    if (!this.key) throw new HttpError(503, 'updates_unavailable', this.unavailable ?? 'No update key.');
    if (!/^\d+\.\d+\.\d+(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$/.test(release.version)) {
      throw new HttpError(400, 'invalid_version', `"${release.version}" is not a semantic version.`);
    }
    const dir = join(this.dataDir, 'updates');
    mkdirSync(dir, { recursive: true });
    const name = `talvexia-${release.version}-${PLATFORM}`;
    const file = join(dir, name);
    if (release.package_path) {
      if (!existsSync(release.package_path) || !statSync(release.package_path).isFile()) {
        throw new HttpError(400, 'invalid_package', `No file at ${release.package_path}.`);
      }
      copyFileSync(release.package_path, file);
    } else {
      writeFileSync(file, `#!/bin/sh\necho "Talvexia ${release.version} (placeholder package of the local stand-in service)"\n`, { mode: 0o755 });
    }
    const { sec } = this.keyFiles;
    const sigFile = `${file}.minisig`;
    execFileSync('minisign', ['-S', '-s', sec, '-m', file, '-x', sigFile, '-t', `file:${name} version:${release.version}`], { stdio: ['ignore', 'ignore', 'pipe'] });
    this.packages.set(name, file);
    this.manifest = {
      version: release.version,
      notes: release.notes,
      pub_date: release.pub_date,
      platforms: {
        [PLATFORM]: { url: `${this.origins.updates}/packages/${name}`, signature: readFileSync(sigFile).toString('base64') },
      },
    };
    this.log(`update manifest offers ${release.version}`);
    return this.manifest;
  }

  addRoutes(router: Router): void {
    router.get('/latest.json', (_req, res) => {
      if (!this.manifest) throw new HttpError(503, 'updates_unavailable', this.unavailable ?? 'Nothing published.');
      sendJson(res, 200, this.manifest);
    });
    router.get('/packages/:name', (req, res) => {
      const file = this.packages.get(req.params.name ?? '');
      if (!file) throw new HttpError(404, 'not_found', 'No such package.');
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': statSync(file).size });
      createReadStream(file).pipe(res);
    });
  }
}
