import { describe, expect, it } from 'vitest';
import { filterQuery, genreFilters, kindFilters, otherFilters, scoreFilters, episodeCountFilters, toggleFilter, type FilterEntry } from './filters';
import { darkenColor, isRestrictedCountry, isTitleBlocked, proxiedPoster } from './region';
import { folderSegment, sortFolders, wholeSeconds } from './saves';
import { withEpisodes, withTitle, withTitles } from './titleCache';
import { withRecent } from './recent';
import { columnsForWidth } from './HomePage';
import { ratingLabel, hasRating, cardPicture } from './TitleCard';
import { watchLabel } from './WatchButton';
import { seasonYear } from './TitlePage';
import { imageProxyBase } from './region';

const t = (id: number | string, v = 'a') => ({ id, titles: { russian: v } }) as never;
const ids = (list: { id: unknown; titles: { russian: string } }[]) => list.map((x) => `${x.id}${x.titles.russian}`);

describe('title cache rules', () => {
  it.each([
    ['moves a cached title to the end with the new content', [t(1), t(2), t(3)], t(1, 'b'), ['2a', '3a', '1b']],
    ['matches ids as numbers', [t('2'), t(5)], t(2, 'b'), ['5a', '2b']],
    ['appends a new title', [t(1)], t(9), ['1a', '9a']],
    ['drops every copy of the id', [t(1), t(1), t(2)], t(1, 'c'), ['2a', '1c']],
  ])('cacheTitle %s', (_n, cached, title, want) => {
    expect(ids(withTitle(cached, title))).toEqual(want);
  });

  it.each([
    ['keeps cached copies unchanged and puts new ones first', [t(1), t(2)], [t(3), t(1, 'new'), t(4)], ['3a', '4a', '1a', '2a']],
    ['compares ids as numbers', [t(7)], [t('7', 'new')], ['7a']],
    ['fills an empty file', [], [t(1), t(2), t(3)], ['1a', '2a', '3a']],
  ])('cacheTitles %s', (_n, cached, given, want) => {
    expect(ids(withTitles(cached, given))).toEqual(want);
  });

  it('cacheEpisodes replaces the entry of the title and appends it', () => {
    const cached = [
      { anime_id: 1, episodes: [{ number: 1 }] },
      { anime_id: 2, episodes: [{ number: 1 }] },
    ];
    expect(withEpisodes(cached, 1, [{ number: 5 }])).toEqual([
      { anime_id: 2, episodes: [{ number: 1 }] },
      { anime_id: 1, episodes: [{ number: 5 }] },
    ]);
  });

  it('the recent list keeps 5, newest first, without duplicates', () => {
    const e = (n: number) => ({ anime_id: n, title: `t${n}`, pic: '' });
    let list = [1, 2, 3, 4, 5].reduce((l, n) => withRecent(l, e(n)), [] as ReturnType<typeof e>[]);
    list = withRecent(list, e(6));
    expect(list.map((x) => x.anime_id)).toEqual([6, 5, 4, 3, 2]);
    expect(withRecent(list, e(3)).map((x) => x.anime_id)).toEqual([3, 6, 5, 4, 2]);
  });
});

describe('filter query', () => {
  const pick = (...labels: string[]) =>
    labels.reduce((sel, ru) => {
      const all = [...genreFilters, ...episodeCountFilters, ...scoreFilters, ...kindFilters, ...otherFilters];
      return toggleFilter(sel, all.find((f) => f.ru === ru)!);
    }, [] as FilterEntry[]);

  it.each([
    [['Комедия', 'Драма', '7+'], 'page=0&size=15&genres=%D0%9A%D0%BE%D0%BC%D0%B5%D0%B4%D0%B8%D1%8F%2C%D0%94%D1%80%D0%B0%D0%BC%D0%B0&score_start=7&score_end=10'],
    [['111+'], 'page=0&size=15&episodes_start=111&episodes_end=3333'],
    [['Есть 4К'], 'page=0&size=15&uhd=true'],
    [['Сериал (Special)'], 'page=0&size=15&kind=tv_special'],
    [['7+', '8+'], 'page=0&size=15&score_start=8&score_end=10'],
    [['8+', '8+'], 'page=0&size=15'],
    [['Супер сила', 'Комедия', 'Супер сила'], 'page=0&size=15&genres=%D0%9A%D0%BE%D0%BC%D0%B5%D0%B4%D0%B8%D1%8F'],
    [['Сериал', 'Фильм'], 'page=0&size=15&kind=movie'],
  ])('%j gives %s', (labels, want) => {
    expect(filterQuery(pick(...labels))).toBe(want);
  });

  it('a space becomes "+" and the parameters keep their fixed order', () => {
    const sel = pick('Есть 4К', 'Сериал', '7+', '1-13', 'Супер сила');
    expect(filterQuery(sel)).toBe(
      'page=0&size=15&genres=%D0%A1%D1%83%D0%BF%D0%B5%D1%80+%D1%81%D0%B8%D0%BB%D0%B0&episodes_start=1&episodes_end=13&score_start=7&score_end=10&kind=tv&uhd=true',
    );
  });

  it('has the 78 genres', () => {
    expect(genreFilters).toHaveLength(78);
    expect(genreFilters[77].ru).toBe('Изобразительное искусство');
  });
});

describe('region rule and colours', () => {
  it.each([
    [undefined, true],
    ['', true],
    ['ru', true],
    ['KZ', true],
    ['de', false],
    ['US', false],
  ])('isRestrictedCountry(%j) is %s', (code, want) => {
    expect(isRestrictedCountry(code)).toBe(want);
  });

  it.each([
    ['no connection info', undefined, true, false],
    ['banned in ru', { country: 'ru' }, true, true],
    ['banned, country unknown', { offline: true }, true, true],
    ['banned, elsewhere', { country: 'FR' }, true, false],
    ['not banned in ru', { country: 'RU' }, false, false],
  ])('isTitleBlocked: %s', (_n, info, banned, want) => {
    expect(isTitleBlocked(info, { id: 1, titles: { russian: '' }, banned })).toBe(want);
  });

  it.each([
    ['#ffffff', 30, 'rgb(178, 178, 178)'],
    ['#ffffff', 33, 'rgb(171, 171, 171)'],
    ['#102030', 30, 'rgb(0, 0, 0)'],
    ['#000000', 30, 'rgb(0, 0, 0)'],
    ['#ff8040', 10, 'rgb(229, 102, 38)'],
    ['#ffffff', 50, 'rgb(127, 127, 127)'],
    ['', 30, ''],
    ['#ffffff', 0, ''],
  ])('darkenColor(%s, %d) = %s', (colour, p, want) => {
    expect(darkenColor(colour, p)).toBe(want);
  });

  // The proxy address ends in "?url=": the poster's address is that one query value.
  const proxied = (poster: string) => {
    const url = new URL(proxiedPoster(poster));
    return { target: url.searchParams.get('url'), params: [...url.searchParams.keys()], hash: url.hash, base: `${url.origin}${url.pathname}?url=` };
  };

  it.each([
    ['https://a.example/p/https://x.jpg', 'a.example/p/https://x.jpg'],
    ['https://a.example/p.jpg?w=300&h=450#top', 'a.example/p.jpg?w=300&h=450#top'],
    ['http://a.example/p?x=1&y=?#z&q=2', 'http://a.example/p?x=1&y=?#z&q=2'],
    ['https://a.example/постер 1.jpg', 'a.example/постер 1.jpg'],
  ])('poster %s reaches the proxy whole as %s, without its https prefix', (poster, target) => {
    expect(imageProxyBase.endsWith('?url=')).toBe(true);
    expect(proxied(poster)).toEqual({ target, params: ['url'], hash: '', base: imageProxyBase });
  });
});

describe('cards, labels and folders', () => {
  it.each([
    ['pg_13', '13+'], ['pg', '13+'], ['r', '18+'], ['r_plus', '18+'], ['rx', '18+'], ['g', ''],
  ])('rating %s reads %j', (r, want) => expect(ratingLabel(r)).toBe(want));

  it('no age tag for none, empty or missing ratings', () => {
    expect([hasRating('none'), hasRating(''), hasRating(undefined), hasRating('g')]).toEqual([false, false, false, true]);
  });

  it('the card prefers a non-empty wide poster', () => {
    expect(cardPicture({ id: 1, titles: { russian: '' }, poster: 'p', horizontal_poster: '' })).toBe('p');
    expect(cardPicture({ id: 1, titles: { russian: '' }, poster: 'p', horizontal_poster: 'w' })).toBe('w');
  });

  it.each([
    [500, 1], [501, 2], [900, 2], [901, 3], [1500, 3], [1501, 4], [1900, 4], [1901, 5], [3000, 5],
  ])('width %d gives %d columns', (w, c) => expect(columnsForWidth(w)).toBe(c));

  it.each([
    [{ episode: { number: 3 }, time: 754 }, '3 эп. (12:34)'],
    [{ episode: { number: 1 }, time: 3723 }, '1 эп. (01:02:03)'],
    [undefined, 'Смотреть'],
  ])('watch label of %j', (save, want) => expect(watchLabel(save)).toBe(want));

  it.each([
    ['fall_2023', '2023'], ['summer_2016_x', '2016'], ['', ''], [undefined, ''], ['2020', ''],
  ])('season %j has the year %j', (s, y) => expect(seasonYear(s)).toBe(y));

  it('sortFolders: defaults first in their order, then newest first, ties kept', () => {
    const list = [
      { title: 'later', createdDate: '2024-05-01T00:00:00Z' },
      { title: 'Заброшено' },
      { title: 'earlier', createdDate: '2023-01-01T00:00:00Z' },
      { title: 'tie-a', createdDate: '2023-01-01T00:00:00Z' },
      { title: 'Отслеживаемое' },
      { title: 'Буду смотреть' },
    ];
    expect(sortFolders(list).map((f) => f.title)).toEqual(['Буду смотреть', 'Заброшено', 'Отслеживаемое', 'later', 'earlier', 'tie-a']);
  });

  it.each([
    ['a/b', 'a%2Fb'],
    ['Мои любимые', '%D0%9C%D0%BE%D0%B8%20%D0%BB%D1%8E%D0%B1%D0%B8%D0%BC%D1%8B%D0%B5'],
    ['50%?#', '50%25%3F%23'],
  ])('folder %j is one segment %s', (name, seg) => expect(folderSegment(name)).toBe(seg));

  it.each(['', '.', '..'])('folder name %j is refused', (name) => expect(() => folderSegment(name)).toThrow());

  it.each([[754.6, 755], [754.5, 755], [754.4, 754]])('%d s is sent as %d', (s, w) => expect(wholeSeconds(s)).toBe(w));
});
