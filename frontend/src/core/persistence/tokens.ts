// Sign-in tokens: a cookie each, with a copy "value:expiry" in local storage that
// stands in when the web view has dropped the cookie.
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
    document.cookie = `${name}=${value}; max-age=${seconds}`;
  } catch (e) {
    console.error('Ошибка записи cookie:', errorText(e));
  }
  try {
    setStoredItem(name + TOKEN_COPY_SUFFIX, `${value}:${nowSeconds() + seconds}`);
  } catch (e) {
    console.error('Ошибка записи токена:', errorText(e));
  }
}

function cookieValue(name: string): string | undefined {
  for (const cookie of document.cookie.split('; ')) {
    const eq = cookie.indexOf('=');
    // The value is everything after the first "=": tokens may contain "=" themselves.
    if (eq >= 0 && cookie.slice(0, eq) === name) return cookie.slice(eq + 1);
  }
  return undefined;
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

/** The token, or null when neither the cookie nor a live copy holds one. */
export function getToken(name: TokenName): string | null {
  try {
    const value = cookieValue(name);
    if (value) return value;
    return storedCopy(name);
  } catch (e) {
    console.error('Ошибка чтения токена:', errorText(e));
    return null;
  }
}

export const getAccessToken = () => getToken('access');
export const getRefreshToken = () => getToken('refresh');
export const getRefreshTime = () => getToken('refreshTime');

export function storeSignIn(access: string, refresh: string): void {
  setToken('access', access, TOKEN_LIFETIME.access);
  setToken('refresh', refresh, TOKEN_LIFETIME.refresh);
  setToken('refreshTime', String(Date.now()), TOKEN_LIFETIME.refreshTime);
}

/** Cookies go at once; the copies are left empty and already expired. */
export function clearTokens(): void {
  for (const name of ['access', 'refresh', 'refreshTime'] as const) setToken(name, '', -1);
}
