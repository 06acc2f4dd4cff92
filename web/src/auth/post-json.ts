// A JSON POST without authorization through the HTTP bridge, as the sign-in
// requests to the product's service are sent.
import { fetch } from '../native';

export function postJson(url: string, body: unknown): Promise<Response> {
  return fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}
