// The one REST client of the front end. Interceptors (host failover, tokens, client tag)
// are installed by the service-connection code; other modules only import `apiClient`.
import axios from 'axios';

import { settings } from './settings';

const withSlash = (u: string) => (u.endsWith('/') ? u : u + '/');

export const apiHosts: string[] = [
  settings.apiHosts.main,
  settings.apiHosts.reserve,
  settings.apiHosts.mirror,
  settings.apiHosts.main,
  settings.apiHosts.reserve,
  settings.apiHosts.mirror,
].map(withSlash);

export const shortLinkBase = `https://${settings.shortLinkSite}`;

export const apiClient = axios.create({ baseURL: apiHosts[0] });
