// Requests to the product API through the HTTP bridge, with the user's token
// and the client version; one refresh and retry after a 401.
import { apiConfig } from '../../config';
import { clientVersionHeader } from '../../config/wire';
import { fetch } from '../../native';

export class ApiError extends Error {
  readonly status: number;
  readonly code: string | null;
  readonly detail: string | null;

  constructor(status: number, code: string | null, detail: string | null) {
    super(`API error: ${status}`);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
    this.detail = detail;
  }
}

export interface ApiOptions {
  getIdToken: () => Promise<string | null>;
  clearSession: () => Promise<void>;
  refreshSession?: () => Promise<void>;
}

export type HttpMethod = 'GET' | 'POST';

// Any text, the empty one included, else null.
function anyTextOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

async function errorOf(response: Response): Promise<ApiError> {
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    // not JSON: no code, no detail
  }
  const fields = (body ?? {}) as { code?: unknown; detail?: unknown };
  return new ApiError(response.status, anyTextOrNull(fields.code), anyTextOrNull(fields.detail));
}

class ApiClient {
  #options: ApiOptions | null = null;
  // One refresh for every request that met a 401 while it runs.
  #refreshing: Promise<void> | null = null;

  configure(options: ApiOptions): void {
    this.#options = { getIdToken: options.getIdToken, clearSession: options.clearSession, refreshSession: options.refreshSession };
  }

  async request<T>(path: string, method: HttpMethod = 'GET', body?: object, retry = true, onSent?: () => void): Promise<T> {
    const options = this.#options;
    if (!options?.getIdToken || !options.clearSession) throw new Error('API not configured: call configureApi() first');
    const token = await options.getIdToken();
    if (!token) throw new Error('Not authenticated');

    const response = await fetch(`${apiConfig.baseUrl}${path}`, {
      method,
      headers: {
        Authorization: `Bearer ${token}`,
        'Content-Type': 'application/json',
        'X-Client-Version': clientVersionHeader,
      },
      body: body === undefined ? undefined : JSON.stringify(body),
      onSent,
    });

    if (response.status === 401) {
      void response.body?.cancel().catch(() => {});
      if (retry && options.refreshSession) {
        await this.#refresh(options.refreshSession);
        return this.request<T>(path, method, body, false);
      }
      await options.clearSession();
      throw new Error('Session expired');
    }
    if (!response.ok) throw await errorOf(response);
    const text = await response.text();
    return (text === '' ? {} : JSON.parse(text)) as T;
  }

  #refresh(refreshSession: () => Promise<void>): Promise<void> {
    this.#refreshing ??= refreshSession()
      .catch(() => {
        // a failed refresh shows in the retry's answer
      })
      .finally(() => {
        this.#refreshing = null;
      });
    return this.#refreshing;
  }
}

const client = new ApiClient();

export function configureApi(options: ApiOptions): void {
  client.configure(options);
}

// `onSent` is called once the request is on its way to the network.
export function apiRequest<T = unknown>(
  path: string,
  method: HttpMethod = 'GET',
  body?: object,
  retry = true,
  onSent?: () => void,
): Promise<T> {
  return client.request<T>(path, method, body, retry, onSent);
}
