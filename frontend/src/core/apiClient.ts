// The one REST client of the front end. Every request gets the client tag, the API host
// in use and the bearer token; tokens are renewed when due; a request that gets no answer
// or a server error moves the whole front end on to the next API host.
import axios, { type AxiosError, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';

import { apiHosts, CLIENT_HEADER, clientTag } from './apiHosts';
import { errorText } from './persistence/jsonFile';
import {
  getAccessToken,
  getRefreshTime,
  getRefreshToken,
  storeRenewedAccess,
  storeRenewedPair,
  tokenSession,
} from './persistence/tokens';

declare module 'axios' {
  interface AxiosRequestConfig {
    /** Sent once: a failure goes to the caller without a retry or a change of host. */
    once?: boolean;
  }
  interface InternalAxiosRequestConfig {
    _retryAttempt?: number;
  }
}

export { apiHosts, CLIENT_HEADER, clientTag, forgetClientTag, shortLinkBase } from './apiHosts';
export const WORKING_HOST_KEY = 'working_host';
export const MAX_ATTEMPTS = 4;
export const FAILOVER_STEP_MS = 500;

export const apiClient = axios.create({ baseURL: apiHosts[0] });

let currentApiHost = apiHosts[0];
export const getCurrentApiHost = () => currentApiHost;
/** Back to the main host, as after a page reload (tests). */
export function resetApiHost(): void {
  currentApiHost = apiHosts[0];
}

/** The entry after the first one equal to `current`: main → reserve → mirror → main. */
export function nextApiHost(current: string, hosts: readonly string[] = apiHosts): string {
  return hosts[hosts.indexOf(current) + 1] ?? hosts[0];
}

export interface TokenState {
  access: string | null;
  refresh: string | null;
  refreshTime: string | null;
}

/**
 * Which renewals a request triggers. A missing refresh time means the pair is older than
 * six days: renew the pair. A missing access token means it expired: get a new one.
 * Both read the same snapshot, so with neither both calls go out.
 */
export function renewalsDue(t: TokenState): { pair: boolean; access: boolean } {
  return { pair: Boolean(t.refresh) && !t.refreshTime, access: Boolean(t.refresh) && !t.access };
}

const isAbsolute = (url: string | undefined) => Boolean(url && /^[a-z][a-z\d+\-.]*:\/\//i.test(url));

async function renew(path: string, refreshToken: string): Promise<Record<string, unknown> | null> {
  const res = await fetch(currentApiHost + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ refreshToken }),
  });
  if (res.status !== 200 && res.status !== 201) return null;
  return (await res.json()) as Record<string, unknown> | null;
}

const isText = (v: unknown): v is string => typeof v === 'string' && v !== '';

async function onRequest(config: InternalAxiosRequestConfig): Promise<InternalAxiosRequestConfig> {
  if (!config.headers.has(CLIENT_HEADER)) config.headers.set(CLIENT_HEADER, await clientTag());
  config.baseURL = currentApiHost;
  // Addresses of other hosts (media playlists) never see the tokens.
  if (isAbsolute(config.url)) return config;
  try {
    const session = tokenSession();
    const tokens: TokenState = { access: getAccessToken(), refresh: getRefreshToken(), refreshTime: getRefreshTime() };
    if (tokens.access) config.headers.set('Authorization', `Bearer ${tokens.access}`);
    const due = renewalsDue(tokens);
    if (due.pair) {
      const pair = await renew('users/auth/refresh', tokens.refresh!);
      if (pair && isText(pair.accessToken) && isText(pair.refreshToken) && storeRenewedPair(pair.accessToken, pair.refreshToken, session))
        config.headers.set('Authorization', `Bearer ${pair.accessToken}`);
    }
    if (due.access) {
      const answer = await renew('users/auth/access', tokens.refresh!);
      if (answer && isText(answer.accessToken) && storeRenewedAccess(answer.accessToken, session))
        config.headers.set('Authorization', `Bearer ${answer.accessToken}`);
    }
  } catch (e) {
    console.error('Ошибка обновления токена:', errorText(e));
  }
  return config;
}

function onSuccess(response: AxiosResponse): AxiosResponse {
  try {
    // A plain write: the mirror picks it up with the next mirrored one.
    localStorage.setItem(WORKING_HOST_KEY, response.config.baseURL ?? '');
  } catch (e) {
    console.error('Ошибка записи working_host:', errorText(e));
  }
  return response;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function onFailure(error: AxiosError): Promise<AxiosResponse> {
  const config = error.config;
  // A cancelled request was given up by its caller; it must not move the host.
  if (!config || axios.isCancel(error)) throw error;
  const status = error.response?.status;
  if (status !== undefined && status < 500) throw error;
  if (config.once) throw error;

  const attempt = (config._retryAttempt ?? 0) + 1;
  config._retryAttempt = attempt;
  const next = nextApiHost(currentApiHost);
  if (attempt > MAX_ATTEMPTS) throw error;
  console.warn(`Запрос не удался (${status ?? 'нет ответа'}), попытка ${attempt}`);
  await sleep(FAILOVER_STEP_MS * attempt);
  if (!isAbsolute(config.url)) {
    currentApiHost = next;
    config.baseURL = next;
  }
  return apiClient.request(config);
}

apiClient.interceptors.request.use(onRequest);
apiClient.interceptors.response.use(onSuccess, onFailure);
