// Users' pictures on the media host.
import { settings } from '../core/deployment';

const base = () => settings.mediaHost.replace(/\/+$/, '');

export const avatarUrl = (username: string) => `${base()}/media/user/${encodeURIComponent(username)}/60`;
export const bannerUrl = (username: string) => `${base()}/media/userbanner/${encodeURIComponent(username)}`;
