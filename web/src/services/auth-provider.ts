// Which sign-in provider this run uses, and the device id of the auth
// configuration request. The service's choice, fetched at every start, is
// stored for the next start; the run keeps the provider it started with.
import { apiConfig, credentialKeys } from '../config';
import { configDeviceIdPrefix } from '../config/wire';
import { fetch } from '../native';
import { readCredential, writeCredential } from './credentials';

export const authProviders = ['cognito', 'native', 'workos'] as const;
export type AuthProvider = (typeof authProviders)[number];

const defaultProvider: AuthProvider = 'workos';
const authConfigTimeoutMs = 8_000;

export function isAuthProvider(value: unknown): value is AuthProvider {
  return typeof value === 'string' && (authProviders as readonly string[]).includes(value);
}

class AuthProviderChoice {
  #current: AuthProvider | null = null;

  get(): AuthProvider {
    return this.#current ?? defaultProvider;
  }

  set(id: AuthProvider): void {
    this.#current = id;
  }
}

const choice = new AuthProviderChoice();

export function getAuthProvider(): AuthProvider {
  return choice.get();
}

// Only loadStoredAuthProvider calls it.
export function setAuthProvider(id: AuthProvider): void {
  choice.set(id);
}

export function isNativeIssuerMode(): boolean {
  return getAuthProvider() !== 'cognito';
}

export function otpBaseUrl(): string {
  return `${apiConfig.baseUrl}${getAuthProvider() === 'workos' ? '/api/auth/workos' : '/api/auth/native'}`;
}

// Never fails: an unreadable or unknown stored value leaves the provider as it is.
export async function loadStoredAuthProvider(): Promise<void> {
  try {
    const stored = await readCredential(credentialKeys.authProvider);
    if (isAuthProvider(stored)) setAuthProvider(stored);
  } catch {
    // the run keeps the default
  }
}

// Up to 12 base-36 digits of a random fraction; need not be cryptographic.
function makeConfigDeviceId(): string {
  return configDeviceIdPrefix + Math.random().toString(36).slice(2, 14);
}

export async function getOrCreateConfigDeviceId(): Promise<string> {
  const stored = await readCredential(credentialKeys.deviceId);
  if (stored !== null) return stored;
  const created = makeConfigDeviceId();
  await writeCredential(credentialKeys.deviceId, created);
  return created;
}

// Stores the service's provider for the next start. Resolves in every case,
// silently: nothing is shown, logged or recorded.
export async function fetchAuthConfig(): Promise<void> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const deviceId = await getOrCreateConfigDeviceId();
    timer = setTimeout(() => controller.abort(), authConfigTimeoutMs);
    const response = await fetch(`${apiConfig.baseUrl}/api/auth/config?device_id=${encodeURIComponent(deviceId)}`, {
      method: 'GET',
      headers: { 'Content-Type': 'application/json' },
      signal: controller.signal,
    });
    clearTimeout(timer);
    if (!response.ok) return;
    const body: unknown = await response.json();
    const provider = (body as { auth_provider?: unknown } | null)?.auth_provider;
    if (isAuthProvider(provider)) await writeCredential(credentialKeys.authProvider, provider);
  } catch {
    // time-out, network, body or store failure: nothing changes
  } finally {
    clearTimeout(timer);
  }
}
