// Deployment settings, fixed at build time from config/settings.json.
export interface Settings {
  productSite: string;
  shortLinkSite: string;
  updateServer: string;
  updatePubkey: string;
  devtools: boolean;
  apiHosts: { main: string; reserve: string; mirror: string };
  mediaHost: string;
  imageProxy: string;
  fontService: string;
  preferredStudio: { title: string; source: string; label: string };
  resolverAddress: string;
  discordAppId: string;
  richPresenceCaption: string;
}

export const settings: Settings = __MORVALE_SETTINGS__;
