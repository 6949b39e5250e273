import axios, { AxiosError, type AxiosInstance } from 'axios';

// Requests go to the embedded server on this machine; its port comes from `server_status`.
export const API_HOST = '127.0.0.1';
export const DEFAULT_API_PORT = 3000;
export const REQUEST_TIMEOUT_MS = 15000;
export const AUTH_STORAGE_KEY = 'csms-auth';

export const apiClient: AxiosInstance = axios.create({
  baseURL: `http://${API_HOST}:${DEFAULT_API_PORT}`,
  timeout: REQUEST_TIMEOUT_MS,
  headers: { 'Content-Type': 'application/json' },
});

let knownPort: number | null = null;

export function setApiPort(port: number): void {
  knownPort = port;
  apiClient.defaults.baseURL = `http://${API_HOST}:${port}`;
}

/** The port the last server status named; null before any. */
export function apiPort(): number | null {
  return knownPort;
}

/** The token as stored right now; read on every request so a sign-out takes effect at once. */
export function storedToken(): string | null {
  try {
    const raw = localStorage.getItem(AUTH_STORAGE_KEY);
    if (!raw) return null;
    const token = JSON.parse(raw)?.state?.token;
    return typeof token === 'string' && token !== '' ? token : null;
  } catch {
    return null;
  }
}

apiClient.interceptors.request.use((config) => {
  const token = storedToken();
  if (token) config.headers.set('Authorization', `Bearer ${token}`);
  return config;
});

apiClient.interceptors.response.use(undefined, (error: unknown) => {
  if (error instanceof AxiosError && error.response?.status === 401 && error.config?.headers?.Authorization) {
    // A refused token ends the sign-in: forget it and start the page again on the sign-in form.
    try {
      localStorage.removeItem(AUTH_STORAGE_KEY);
    } catch {
      /* storage unavailable: the reload still signs out */
    }
    window.location.reload();
  }
  return Promise.reject(error);
});

type Body = Record<string, unknown> | unknown[] | null | undefined;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The envelope's `data` unless it is null or absent; else the whole body. */
export function unwrapData<T = unknown>(body: Body | unknown): T {
  if (isObject(body) && body.data !== undefined && body.data !== null) return body.data as T;
  return body as T;
}

/** The envelope's `data` when the member is there (null included); else the whole body. */
export function payloadOf<T = unknown>(body: Body | unknown): T {
  if (isObject(body) && 'data' in body) return body.data as T;
  return body as T;
}

export function asList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export function field(value: unknown, name: string): unknown {
  return isObject(value) ? value[name] : undefined;
}

/** The server's `error` text of a failed call, else the given fallback. */
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof AxiosError) {
    const text = field(error.response?.data, 'error');
    if (typeof text === 'string' && text !== '') return text;
  }
  return fallback;
}

/** The server refused the change by one of its rules (409): nothing was changed, nothing failed. */
export function isRefusal(error: unknown): boolean {
  return error instanceof AxiosError && error.response?.status === 409;
}
