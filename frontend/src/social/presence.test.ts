import { describe, expect, it } from 'vitest';
import { presenceText, type PresenceRecord } from './presence';

const NOW = 1_700_000_000_000;
const at = (secondsAgo: number) => NOW / 1000 - secondsAgo;
const rec = (username: string, updated_at: number | string, extra: Partial<PresenceRecord> = {}): PresenceRecord => ({
  username,
  updated_at,
  anime_title: 'Врата Штейна',
  episode: 3,
  translation: 'AniDub',
  time: 75,
  ...extra,
});

describe('presenceText', () => {
  it.each([
    ['exactly 30 s old: still watching', [rec('a', at(30))], undefined, 'смотрит Врата Штейна, 3 серия, AniDub, 01:15'],
    ['30.5 s old: online', [rec('a', at(30.5))], undefined, 'онлайн'],
    ['updated_at as text holding a number', [rec('a', String(at(5)), { time: 3725 })], undefined, 'смотрит Врата Штейна, 3 серия, AniDub, 01:02:05'],
    ['an absent time counts as 0', [rec('a', at(1), { time: undefined })], undefined, 'смотрит Врата Штейна, 3 серия, AniDub, 00:00'],
    ['the newest report wins, whatever the order', [rec('a', at(100)), rec('a', at(2), { episode: 9 }), rec('a', at(50))], 'a', 'смотрит Врата Штейна, 9 серия, AniDub, 01:15'],
    ['only the named user counts', [rec('b', at(1)), rec('a', at(31))], 'a', 'онлайн'],
    ['no record for the user', [rec('b', at(1))], 'a', ''],
    ['an empty list', [], undefined, ''],
    ['no list at all', undefined, 'a', ''],
    ['a report without a usable time counts as oldest', [rec('a', 'soon'), rec('a', at(40))], 'a', 'онлайн'],
  ])('%s', (_n, records, username, text) => {
    expect(presenceText(records as PresenceRecord[] | undefined, username, NOW)).toBe(text);
  });
});
