// The web's fetch over the http plugin: every request of the front end goes
// through the native side, which admits only the capability set's hosts. A
// refused or failed request rejects with a TypeError, as a network error
// does; an aborted signal rejects with the signal's reason.
import { base64ToBytes, bytesToBase64 } from './base64';
import { invoke } from './core';

export interface ClientOptions {
  // Bounds the connection only, in milliseconds; a signal bounds the whole request.
  connectTimeout?: number;
  maxRedirections?: number;
  // Called once the request is on its way to the network.
  onSent?: () => void;
}

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface BodyPiece {
  data: string;
  done: boolean;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

function networkError(reason: unknown): TypeError {
  return new TypeError(reason instanceof Error ? reason.message : String(reason));
}

function ignore(): void {}

function responseHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // A header the web's Headers cannot hold is left out, as a browser does.
    }
  }
  return headers;
}

// Pulls the body piece by piece; cancelling the stream or aborting the signal stops the transfer.
function bodyStream(rid: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  let finished = false;
  let onAbort: (() => void) | undefined;
  const finish = () => {
    finished = true;
    if (signal && onAbort) signal.removeEventListener('abort', onAbort);
  };
  const stop = () => {
    if (finished) return;
    finish();
    invoke('plugin:http|fetch_cancel_body', { rid }).catch(ignore);
  };
  return new ReadableStream<Uint8Array>({
    start(controller) {
      if (!signal) return;
      onAbort = () => {
        stop();
        controller.error(abortReason(signal));
      };
      signal.addEventListener('abort', onAbort, { once: true });
    },
    async pull(controller) {
      let piece: BodyPiece;
      try {
        piece = await invoke<BodyPiece>('plugin:http|fetch_read_body', { rid });
      } catch (reason) {
        if (finished) return;
        finish();
        controller.error(networkError(reason));
        return;
      }
      if (finished) return;
      if (piece.data) controller.enqueue(base64ToBytes(piece.data));
      if (piece.done) {
        finish();
        controller.close();
      }
    },
    cancel() {
      stop();
    },
  });
}

export async function fetch(input: RequestInfo | URL, init?: RequestInit & ClientOptions): Promise<Response> {
  const { signal: initSignal, connectTimeout, maxRedirections, onSent, ...requestInit } = init ?? {};
  const signal = initSignal ?? (input instanceof Request ? input.signal : undefined) ?? undefined;
  if (signal?.aborted) throw abortReason(signal);

  // The web's own Request gives the method, the URL in normal form, the
  // headers and the body as the page's fetch would send them.
  let request: Request;
  let body: Uint8Array;
  try {
    request = new Request(input, requestInit);
    body = new Uint8Array(await request.arrayBuffer());
  } catch (reason) {
    throw networkError(reason);
  }
  const clientConfig = {
    method: request.method,
    url: request.url,
    headers: [...request.headers.entries()],
    data: request.body === null ? null : bytesToBase64(body),
    connectTimeout,
    maxRedirections,
  };

  let rid: number;
  try {
    rid = await invoke<number>('plugin:http|fetch', { clientConfig });
  } catch (reason) {
    throw networkError(reason);
  }
  const cancel = () => {
    invoke('plugin:http|fetch_cancel', { rid }).catch(ignore);
  };
  if (signal?.aborted) {
    cancel();
    throw abortReason(signal);
  }
  signal?.addEventListener('abort', cancel, { once: true });
  let head: ResponseHead;
  try {
    const sending = invoke<ResponseHead>('plugin:http|fetch_send', { rid });
    onSent?.();
    head = await sending;
  } catch (reason) {
    if (signal?.aborted) throw abortReason(signal);
    throw networkError(reason);
  } finally {
    signal?.removeEventListener('abort', cancel);
  }

  const dropBody = () => {
    invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(ignore);
  };
  if (signal?.aborted) {
    dropBody();
    throw abortReason(signal);
  }
  if (head.status < 200 || head.status > 599) {
    dropBody();
    throw new TypeError(`unsupported response status ${head.status}`);
  }
  const hasBody = !NULL_BODY_STATUSES.has(head.status) && request.method !== 'HEAD';
  if (!hasBody) dropBody();
  const headers = responseHeaders(head.headers);
  const stream = hasBody ? bodyStream(head.rid, signal) : null;
  let response: Response;
  try {
    response = new Response(stream, { status: head.status, statusText: head.statusText, headers });
  } catch {
    // A reason phrase the web's Response refuses is dropped, not the response.
    response = new Response(stream, { status: head.status, headers });
  }
  Object.defineProperty(response, 'url', { value: head.url });
  return response;
}
