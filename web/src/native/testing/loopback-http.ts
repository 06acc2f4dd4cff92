// The http plugin's commands carried out for real, for tests against a
// service on loopback: the fake native side answers them with Node's own
// fetch, refuses addresses outside the given URL scope as the plugin does,
// and may send an address elsewhere (a service on free ports).
import { base64ToBytes, bytesToBase64 } from '../base64';
import type { FakeNative } from './fake-native';

interface ClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  data: string | null;
}

interface Pending {
  config: ClientConfig;
  controller: AbortController;
  reader?: ReadableStreamDefaultReader<Uint8Array>;
}

// "scheme://host/**", the host possibly "*." and a domain.
function inScope(url: URL, patterns: readonly string[]): boolean {
  return patterns.some((pattern) => {
    const match = /^([a-z]+):\/\/([^/]+)\/\*\*$/.exec(pattern);
    if (!match || `${match[1]}:` !== url.protocol) return false;
    const host = match[2];
    return host.startsWith('*.') ? url.host.endsWith(host.slice(1)) : url.host === host;
  });
}

export function serveHttpOverLoopback(native: FakeNative, scope: readonly string[], route: (url: string) => string = (url) => url): void {
  const pending = new Map<number, Pending>();
  let nextRid = 1;
  const take = (rid: unknown): Pending => {
    const entry = pending.get(rid as number);
    if (!entry) throw 'the resource id is invalid';
    return entry;
  };

  native.answer('plugin:http|fetch', ({ clientConfig }) => {
    const config = clientConfig as ClientConfig;
    if (!inScope(new URL(config.url), scope)) throw `url not allowed on the configured scope: ${config.url}`;
    const rid = nextRid++;
    pending.set(rid, { config, controller: new AbortController() });
    return rid;
  });
  native.answer('plugin:http|fetch_send', async ({ rid }) => {
    const entry = take(rid);
    const { config, controller } = entry;
    let response: Response;
    try {
      response = await fetch(route(config.url), {
        method: config.method,
        headers: config.headers,
        body: config.data === null ? undefined : base64ToBytes(config.data),
        signal: controller.signal,
        redirect: 'manual',
      });
    } catch (error) {
      pending.delete(rid as number);
      throw controller.signal.aborted ? 'Request cancelled' : String(error);
    }
    entry.reader = response.body?.getReader();
    return { status: response.status, statusText: response.statusText, url: config.url, headers: [...response.headers], rid };
  });
  native.answer('plugin:http|fetch_read_body', async ({ rid }) => {
    const entry = take(rid);
    const piece = entry.reader ? await entry.reader.read() : { done: true, value: undefined };
    if (piece.done) pending.delete(rid as number);
    return { data: piece.value ? bytesToBase64(piece.value) : '', done: piece.done };
  });
  const cancel = ({ rid }: Record<string, unknown>) => {
    const entry = pending.get(rid as number);
    pending.delete(rid as number);
    entry?.controller.abort();
    return null;
  };
  native.answer('plugin:http|fetch_cancel', cancel);
  native.answer('plugin:http|fetch_cancel_body', cancel);
}
