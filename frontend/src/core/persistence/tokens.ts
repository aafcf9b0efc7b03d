// Sign-in tokens: one local-storage entry each, "value:expiry", under name + "auth_token".
// Local storage is their only store. The page is served from the shell's own scheme, and
// the web view keeps no cookies for a document whose scheme is not http(s): writes to
// document.cookie are dropped there, whatever the cookie policy. The web view keeps local
// storage in its own data folder; the mirror file leaves these entries out.
import { errorText } from './jsonFile';
import { setStoredItem, TOKEN_COPY_SUFFIX } from './localMirror';

export type TokenName = 'access' | 'refresh' | 'refreshTime';

export const TOKEN_LIFETIME: Record<TokenName, number> = {
  access: 43_200,
  refresh: 604_800,
  refreshTime: 518_400,
};

const nowSeconds = () => Math.floor(Date.now() / 1000);

export function setToken(name: TokenName, value: string, seconds: number): void {
  try {
    setStoredItem(name + TOKEN_COPY_SUFFIX, `${value}:${nowSeconds() + seconds}`);
  } catch (e) {
    console.error('Ошибка записи токена:', errorText(e));
  }
}

function storedCopy(name: string): string | null {
  const copy = localStorage.getItem(name + TOKEN_COPY_SUFFIX);
  if (copy === null) return null;
  // The expiry follows the last ":", so a value holding ":" survives.
  const colon = copy.lastIndexOf(':');
  if (colon < 0) return null;
  const expiry = Number(copy.slice(colon + 1));
  if (!(nowSeconds() <= expiry)) return null;
  return copy.slice(0, colon) || null;
}

/** The token, or null when its entry is missing, empty or past its expiry. */
export function getToken(name: TokenName): string | null {
  try {
    return storedCopy(name);
  } catch (e) {
    console.error('Ошибка чтения токена:', errorText(e));
    return null;
  }
}

export const getAccessToken = () => getToken('access');
export const getRefreshToken = () => getToken('refresh');
export const getRefreshTime = () => getToken('refreshTime');

// Counts sign-ins and sign-outs. A renewal answer that arrives after either was asked
// for with the former session's refresh token and must not bring that session back.
let session = 0;

/** The current session's number, taken before a renewal is sent. */
export const tokenSession = () => session;

function storePair(access: string, refresh: string): void {
  setToken('access', access, TOKEN_LIFETIME.access);
  setToken('refresh', refresh, TOKEN_LIFETIME.refresh);
  setToken('refreshTime', String(Date.now()), TOKEN_LIFETIME.refreshTime);
}

export function storeSignIn(access: string, refresh: string): void {
  session++;
  storePair(access, refresh);
}

/** A renewed pair, stored only while the session it was asked for is still current. */
export function storeRenewedPair(access: string, refresh: string, askedIn: number): boolean {
  if (askedIn !== session) return false;
  storePair(access, refresh);
  return true;
}

/** A renewed access token, under the same rule. */
export function storeRenewedAccess(access: string, askedIn: number): boolean {
  if (askedIn !== session) return false;
  setToken('access', access, TOKEN_LIFETIME.access);
  return true;
}

/** The entries are left empty and already expired. */
export function clearTokens(): void {
  session++;
  for (const name of ['access', 'refresh', 'refreshTime'] as const) setToken(name, '', -1);
}
