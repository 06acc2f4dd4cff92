// fetch over the http plugin, against a fake native side: the request as
// the web's fetch would make it, the answer as a web Response with a
// streamed body, failures as network errors, aborts through the plugin.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fetch } from './http';
import { FakeNative, installFakeNative } from './testing/fake-native';

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative();
});
afterEach(() => {
  native.uninstall();
});

const encode = (text: string) => btoa(text);

function serve(status: number, pieces: string[], headers: [string, string][] = []) {
  native.answer('plugin:http|fetch', 1);
  native.answer('plugin:http|fetch_send', { status, statusText: 'Whatever', url: 'https://api.example/x', headers, rid: 2 });
  const queue = [...pieces];
  native.answer('plugin:http|fetch_read_body', () =>
    queue.length ? { data: encode(queue.shift()!), done: false } : { data: '', done: true },
  );
  native.answer('plugin:http|fetch_cancel', null).answer('plugin:http|fetch_cancel_body', null);
}

describe('fetch', () => {
  it('sends method, URL, headers and body and answers with status, headers and the whole body', async () => {
    serve(201, ['{"id":', '42}'], [['Content-Type', 'application/json'], ['X-Trace', 'a']]);
    const response = await fetch('https://api.example/jobs?x=1', {
      method: 'post',
      headers: { Authorization: 'Bearer t' },
      body: JSON.stringify({ job_id: 7 }),
    });

    const [sent] = native.callsOf('plugin:http|fetch') as { clientConfig: Record<string, unknown> }[];
    expect(sent.clientConfig.method).toBe('POST');
    expect(sent.clientConfig.url).toBe('https://api.example/jobs?x=1');
    expect(sent.clientConfig.headers).toContainEqual(['authorization', 'Bearer t']);
    expect(atob(sent.clientConfig.data as string)).toBe('{"job_id":7}');

    expect(response.status).toBe(201);
    expect(response.ok).toBe(true);
    expect(response.url).toBe('https://api.example/x');
    expect(response.headers.get('x-trace')).toBe('a');
    await expect(response.json()).resolves.toEqual({ id: 42 });
  });

  it('sends no body for a GET and reads bytes as they came', async () => {
    serve(404, ['\x00\xff']);
    const response = await fetch('https://logos.example/acme.png');
    expect((native.callsOf('plugin:http|fetch')[0] as { clientConfig: { data: unknown } }).clientConfig.data).toBeNull();
    expect(response.ok).toBe(false);
    expect([...new Uint8Array(await response.arrayBuffer())]).toEqual([0, 255]);
  });

  it('fails like a network error when the plugin refuses the address', async () => {
    native.refuse('plugin:http|fetch', 'url not allowed on the configured scope: https://elsewhere.example/');
    const failure = await fetch('https://elsewhere.example/').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeError);
    expect((failure as TypeError).message).toBe('url not allowed on the configured scope: https://elsewhere.example/');
    expect(native.callsOf('plugin:http|fetch_send')).toEqual([]);
  });

  it('says the request is sent once it went to the network, before its answer', async () => {
    native.answer('plugin:http|fetch', 5);
    let answer: (value: unknown) => void = () => {};
    native.answer('plugin:http|fetch_send', () => new Promise((resolve) => (answer = resolve)));
    const sendsSeen: number[] = [];
    const pending = fetch('https://api.example/slow', { onSent: () => sendsSeen.push(native.callsOf('plugin:http|fetch_send').length) });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sendsSeen).toEqual([1]);
    answer({ status: 204, statusText: 'No Content', url: 'https://api.example/slow', headers: [], rid: 6 });
    expect((await pending).status).toBe(204);
    expect(sendsSeen).toEqual([1]);
  });

  it('cancels the request when the signal aborts while waiting for the answer', async () => {
    native.answer('plugin:http|fetch', 5).answer('plugin:http|fetch_cancel', null);
    let answer: (value: unknown) => void = () => {};
    native.answer('plugin:http|fetch_send', () => new Promise((resolve) => (answer = resolve)));
    const controller = new AbortController();
    const pending = fetch('https://api.example/slow', { signal: controller.signal });
    await new Promise((resolve) => setTimeout(resolve, 0));
    controller.abort();
    answer(Promise.reject('Request cancelled'));
    const failure = await pending.catch((e: unknown) => e);
    expect((failure as DOMException).name).toBe('AbortError');
    expect(native.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 5 }]);
  });

  it('stops the body when the reader cancels it', async () => {
    serve(200, ['first', 'second']);
    const response = await fetch('https://api.example/stream');
    const reader = response.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('first');
    await reader.cancel();
    expect(native.callsOf('plugin:http|fetch_cancel_body')).toEqual([{ rid: 2 }]);
  });

  it('gives a 204 no body and releases the one the plugin holds', async () => {
    serve(204, []);
    const empty = await fetch('https://api.example/none', { method: 'DELETE' });
    expect(empty.status).toBe(204);
    expect(empty.body).toBeNull();
    expect(native.callsOf('plugin:http|fetch_read_body')).toEqual([]);
    expect(native.callsOf('plugin:http|fetch_cancel_body')).toEqual([{ rid: 2 }]);
  });
});
