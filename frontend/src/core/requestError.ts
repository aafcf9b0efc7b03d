// One log line for a failed request. A request error carries its whole configuration,
// headers and all (the bearer token among them), so it is never logged as it is: only
// the method, the path without its query, the status and the service's own message.
import type { AxiosError } from 'axios';

import { errorText } from './persistence/jsonFile';

const MESSAGE_LIMIT = 200;

/**
 * Whether e is a request error: the HTTP library marks its errors so, and the test needs
 * none of its code, which the first screen goes without.
 */
export const isRequestError = (e: unknown): e is AxiosError =>
  typeof e === 'object' && e !== null && (e as { isAxiosError?: unknown }).isAxiosError === true;

function pathOf(url: string | undefined, base: string | undefined): string {
  if (!url) return '';
  try {
    return new URL(url, base || 'http://host/').pathname;
  } catch {
    // Not a URL at all: keep what comes before any query or fragment.
    return url.split(/[?#]/)[0];
  }
}

function serviceMessage(data: unknown): string {
  if (typeof data === 'string') return data.slice(0, MESSAGE_LIMIT);
  if (!data || typeof data !== 'object') return '';
  const body = data as Record<string, unknown>;
  for (const field of ['message', 'error', 'detail']) {
    if (typeof body[field] === 'string') return (body[field] as string).slice(0, MESSAGE_LIMIT);
  }
  return '';
}

/** "GET /users/me 404: message"; anything that is not a request error gives its message. */
export function describeRequestError(e: unknown): string {
  if (!isRequestError(e)) return errorText(e);
  const method = (e.config?.method ?? 'get').toUpperCase();
  const path = pathOf(e.config?.url, e.config?.baseURL);
  const status = e.response?.status ?? 'нет ответа';
  const message = serviceMessage(e.response?.data);
  return `${method} ${path} ${status}${message ? `: ${message}` : ''}`;
}

/** Logs a failed request (or any failure of code that makes one) without its secrets. */
export function logRequestError(e: unknown, label?: string): void {
  if (label) console.error(label, describeRequestError(e));
  else console.error(describeRequestError(e));
}
