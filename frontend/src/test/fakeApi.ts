// Answers apiClient requests from a table of handlers, in place of the network.
import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { AxiosError } from 'axios';
import { apiClient } from '../core/apiClient';

export interface SeenRequest {
  method: string;
  url: string;
  data?: unknown;
}

/**
 * A handler returns the JSON body, a status to fail with ({ status }), a failure() with a
 * body of its own, or a promise of any of them.
 */
export type Route = (req: SeenRequest) => unknown;

class Failure {
  constructor(
    readonly status: number,
    readonly data: unknown,
    readonly message: string,
  ) {}
}

/** An answer that fails with this status, carrying `data` as its body. */
export const failure = (status: number, data: unknown = null, message = `status ${status}`) => new Failure(status, data, message);

/** Keys are "METHOD path"; a path ending in * matches by prefix, and the method * matches any. */

export function fakeApi(routes: Record<string, Route> = {}) {
  const seen: SeenRequest[] = [];
  const table = { ...routes };
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    const req = { method: (config.method ?? 'get').toUpperCase(), url: config.url ?? '', data: config.data };
    seen.push(req);
    const key = Object.keys(table).find((k) => {
      const [m, path] = k.split(' ');
      return (m === '*' || m === req.method) && (path.endsWith('*') ? req.url.startsWith(path.slice(0, -1)) : req.url === path);
    });
    let body = key ? await table[key](req) : { status: 404 };
    const status = (body as { status?: unknown })?.status;
    if (body && typeof body === 'object' && !Array.isArray(body) && typeof status === 'number' && Object.keys(body).length === 1) {
      body = failure(status);
    }
    if (body instanceof Failure) {
      const response = { data: body.data, status: body.status, statusText: '', headers: {}, config };
      throw new AxiosError(body.message, 'ERR_BAD_RESPONSE', config, null, response);
    }
    return { data: body, status: 200, statusText: 'OK', headers: {}, config };
  };
  apiClient.defaults.adapter = adapter;
  return {
    seen,
    on: (key: string, route: Route) => void (table[key] = route),
    urls: () => seen.map((r) => `${r.method} ${r.url}`),
  };
}

/** A promise the test settles when it likes. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const title = (id: number, extra: Record<string, unknown> = {}) => ({
  id,
  titles: { russian: `Тайтл ${id}` },
  description: `Описание ${id}`,
  poster: `https://img.example/${id}.jpg`,
  ...extra,
});
