import { beforeEach, describe, expect, it, vi } from 'vitest';

import { apiHosts } from '../core/apiClient';
import { failure, fakeApi } from '../test/fakeApi';
import { clearWebStorage, freshShell } from '../test/shell';
import {
  altConnectionValue,
  byPreferredStudio,
  cacheSources,
  getCachedSources,
  getPreferredTranslation,
  qualityLabel,
  resolveSources,
  uniqueValues,
} from './sources';

const STUDIO = 'MorVale Studio';
type Answer = unknown[] | Error;
let api: ReturnType<typeof fakeApi>;

// Answers by path prefix; an Error answers as a 404, which the client hands over without failover.
function answer(table: Record<string, Answer>) {
  const routes = Object.entries(table).map(([prefix, value]) => [
    `GET ${prefix}*`,
    () => (value instanceof Error ? failure(404, { error: 'down' }, value.message) : value),
  ]);
  api = fakeApi({ ...Object.fromEntries(routes), '* *': () => [] });
}
const requests = () => api.seen;

const src = (quality: number, srcName = 'x') => ({ quality, src: `https://m/${srcName}/${quality}.m3u8`, srcName });
const kinds = () =>
  requests()
    .filter((r) => r.method === 'GET')
    .map((r) => (r.url!.startsWith('kodik/additional/') ? 'primary' : new URL('http://x/' + r.url).searchParams.get('source') === 'kodik' ? 'kodik' : 'studio'));
const reports = () => requests().filter((r) => r.url === 'reports/catch/').map((r) => JSON.parse(String(r.data)));

beforeEach(() => {
  freshShell();
  clearWebStorage();
});

describe('resolveSources', () => {
  it.each([
    { name: 'primary has 1080', tr: STUDIO, primary: [src(1080)], studio: [], asked: ['primary'] },
    { name: 'studio in another case, primary 480 only, studio brings 720', tr: 'morvale STUDIO', primary: [src(480)], studio: [src(720)], asked: ['primary', 'studio'] },
    { name: 'studio, primary 480, studio 360', tr: STUDIO, primary: [src(480)], studio: [src(360)], asked: ['primary', 'studio', 'kodik'] },
    { name: 'studio, primary 576 only', tr: STUDIO, primary: [src(576)], studio: [src(720)], asked: ['primary', 'studio'] },
    { name: 'other translation, primary 576', tr: 'AniDUB', primary: [src(576)], studio: [], asked: ['primary'] },
    { name: 'other translation, primary 480', tr: 'AniDUB', primary: [src(480)], studio: [], asked: ['primary', 'kodik'] },
  ])('$name asks $asked', async ({ tr, primary, studio, asked }) => {
    answer({ 'kodik/additional/': primary, 'videos/sources/': studio });
    await resolveSources(7, 3, tr, '');
    expect(kinds()).toEqual(asked);
  });

  it('merges primary, studio and Kodik by quality, keeping that order within a quality, with their tags', async () => {
    answer({
      'kodik/additional/': [{ quality: 480, src: 'https://m/p480', uploader: 'ann', translation: STUDIO, extra: 1 }],
      'videos/sources/7/3?translation=MorVale%20Studio&source=morvale%20studio': [{ quality: '480', src: 'https://m/s480', srcName: 'mvs', junk: 1 }],
      'videos/sources/7/3?translation=MorVale%20Studio&source=kodik': [{ quality: 240, src: 'https://m/k240', srcName: 'kodik' }],
    });
    const list = await resolveSources(7, 3, STUDIO, '');
    expect(list).toEqual([
      { quality: 240, src: 'https://m/k240', srcName: 'kodik', tags: ['Низкое', 'Источник: kodik'] },
      { quality: 480, src: 'https://m/p480', uploader: 'ann', translation: STUDIO, extra: 1, srcName: 'morvale', tags: ['Загрузил: ann', 'Среднее', STUDIO] },
      { quality: 480, src: 'https://m/s480', srcName: 'mvs', tags: ['Среднее', 'Источник: mvs'] },
    ]);
    const studioUrl = requests()[1].url;
    expect(studioUrl).toMatch(/&ip=95\.213\.0\.10&rnd=\d{1,3}$/);
  });

  it('reports each failed list and resolves to nothing', async () => {
    answer({ 'kodik/additional/': new Error('down'), 'videos/sources/': new Error('down') });
    expect(await resolveSources(7, 3, STUDIO, '')).toEqual([]);
    // Reports are fire-and-forget: the last one may still be in the client's interceptors.
    await vi.waitFor(() => expect(reports()).toHaveLength(3));
    const r = reports();
    expect(r.map((x) => x.classification)).toEqual(['v3_get_sources;', 'v3_get_sources;', 'v3_get_sources;']);
    expect(r[0].error).toBe(`morvale; down; ${apiHosts[0]}kodik/additional/7/3?translation=MorVale%20Studio`);
    expect(r[1].error).toMatch(/^mvs; /);
    expect(r[2].error).toMatch(/^kodik; /);
  });

  it('counts an answer that is not a list as a failure, and encodes the translation', async () => {
    answer({ 'kodik/additional/': { not: 'a list' } as unknown as unknown[] });
    await resolveSources(7, 3, 'A&B=C', '');
    await vi.waitFor(() => expect(reports()).toHaveLength(1));
    expect(requests()[0].url).toBe('kodik/additional/7/3?translation=A%26B%3DC&alt=false');
    expect(reports()[0].error).toMatch(/^morvale; the answer is not a list; /);
  });
});

describe('alt value', () => {
  it.each([
    ['', apiHosts[1], 'true'],
    ['auto', apiHosts[1], 'true'],
    ['', apiHosts[0], 'false'],
    [null, null, 'false'],
    ['true', apiHosts[0], 'true'],
    ['false', apiHosts[1], 'false'],
  ])('player_alt_conn %j with working_host %j gives %s', (stored, host, alt) => {
    if (stored !== null) localStorage.setItem('player_alt_conn', stored);
    if (host !== null) localStorage.setItem('working_host', host);
    expect(altConnectionValue()).toBe(alt);
  });
});

describe('small rules', () => {
  it('labels qualities', () => {
    expect([240, 360, 480, 576, 720, 1080, 1440, 2160, 900].map(qualityLabel)).toEqual([
      'Низкое', 'Низкое', 'Среднее', 'Хорошее', 'Хорошее', 'Высокое', 'Ультра', 'Ультра-эпическое', '900',
    ]);
  });
  it('puts preferred studios first, keeping order within each group', () => {
    const list = ['X', 'AniDUB', 'Y', 'JAM'].map((title) => ({ title }));
    expect([...list].sort(byPreferredStudio).map((t) => t.title)).toEqual(['AniDUB', 'JAM', 'X', 'Y']);
  });
  it('keeps the first of repeated values', () => {
    expect(uniqueValues([3, 1, 3, 2, 1])).toEqual([3, 1, 2]);
  });
  it('prefers the title entry, then the favourite', () => {
    localStorage.setItem('fav_trans', 'JAM');
    expect(getPreferredTranslation(5)).toBe('JAM');
    localStorage.setItem('translation_5', '');
    expect(getPreferredTranslation(5)).toBe('JAM');
    localStorage.setItem('translation_5', 'AniDUB');
    expect(getPreferredTranslation(5)).toBe('AniDUB');
  });
});

describe('source cache', () => {
  it('replaces only its own key and never stores an empty list', async () => {
    const a = [{ quality: 720, src: 'https://m/a', srcName: 'morvale', tags: [] }];
    const b = [{ quality: 480, src: 'https://m/b', srcName: 'morvale', tags: [] }];
    await cacheSources(1, 1, 'T', a);
    await cacheSources(2, 2, 'T', a);
    await cacheSources(1, 2, 'T', a);
    await cacheSources(1, 2, 'T', b);
    await cacheSources(1, 1, 'T', []);
    expect(await getCachedSources(1, 1, 'T')).toEqual(a);
    expect(await getCachedSources(1, 2, 'T')).toEqual(b);
    expect(await getCachedSources(2, 2, 'T')).toEqual(a);
    expect(await getCachedSources(3, 1, 'T')).toEqual([]);
  });
});
