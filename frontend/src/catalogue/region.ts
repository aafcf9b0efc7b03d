// The regional rule for banned titles, and the colour helpers of the title page.
import { settings } from '../core/deployment';
import type { Title } from './records';

export const restrictedCountries = ['AZ', 'AM', 'BY', 'KZ', 'KG', 'MD', 'RU', 'UA', 'TJ', 'UZ'];

export interface ConnectionInfo {
  ip?: string;
  country?: string;
  city?: string;
  offline?: boolean;
  [field: string]: unknown;
}

/** An unknown country counts as restricted. */
export function isRestrictedCountry(code: string | null | undefined): boolean {
  if (!code) return true;
  return restrictedCountries.includes(code.toUpperCase());
}

export function isTitleBlocked(info: ConnectionInfo | null | undefined, title: Title | null | undefined): boolean {
  if (!info) return false;
  const country = typeof info.country === 'string' ? info.country : '';
  return title?.banned === true && isRestrictedCountry(country);
}

/** "#rrggbb" darkened by a percentage of full scale, as "rgb(r, g, b)"; "" for no colour or 0. */
export function darkenColor(color: string | null | undefined, percent: number | null | undefined): string {
  if (!color || !percent) return '';
  const v = parseInt(color.replace(/^#/, ''), 16);
  // 255 * p / 100 rather than 2.55 * p: 2.55 is not exact in binary, and 2.55 * 50 comes
  // out just under 127.5, which would round the wrong way.
  const d = Math.floor((255 * percent) / 100 + 0.5);
  const channel = (c: number) => Math.max(0, c - d);
  return `rgb(${channel(v >> 16)}, ${channel((v >> 8) & 255)}, ${channel(v & 255)})`;
}

export const imageProxyBase = settings.imageProxy;

/**
 * Posters go through the image proxy so their pixels can be measured. A proxy address
 * that ends in a query takes the poster's address as one query value, so its own "&",
 * "?" and "#" reach the proxy instead of cutting it short.
 */
export function proxiedPoster(poster: string): string {
  const target = poster.replace('https://', '');
  return imageProxyBase + (imageProxyBase.includes('?') ? encodeURIComponent(target) : target);
}
