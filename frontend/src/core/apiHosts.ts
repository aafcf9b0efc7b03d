// The service's addresses and the client tag, apart from the HTTP library: the events
// socket and the first screen need them, and the library comes in later (apiAccess.ts).
import { getVersion } from './bridge';
import { settings } from './deployment';

const withSlash = (u: string) => (u.endsWith('/') ? u : u + '/');

// Main, reserve, mirror, twice: rotation takes the entry after the first match, so only
// the first three are ever reached.
export const apiHosts: string[] = [
  settings.apiHosts.main,
  settings.apiHosts.reserve,
  settings.apiHosts.mirror,
  settings.apiHosts.main,
  settings.apiHosts.reserve,
  settings.apiHosts.mirror,
].map(withSlash);

export const shortLinkBase = `https://${settings.shortLinkSite}`;

export const CLIENT_HEADER = 'MorVale-From';

let clientTagValue: Promise<string> | undefined;
/** "desktop/win/" and the shell's version, asked once per page. */
export function clientTag(): Promise<string> {
  clientTagValue ??= getVersion().then(
    (v) => `desktop/win/${v}`,
    () => 'desktop/win/0.1',
  );
  return clientTagValue;
}
export function forgetClientTag(): void {
  clientTagValue = undefined;
}
