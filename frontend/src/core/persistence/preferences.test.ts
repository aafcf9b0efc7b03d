import { beforeEach, describe, expect, it } from 'vitest';
import { clearWebStorage, freshShell } from '../../test/shell';
import {
  getAltConnection,
  getSearchRecent,
  getSkipLastActions,
  getSkipTime,
  getSkipsCategory,
  getVolume,
  isRichPresenceDisabled,
} from './preferences';

beforeEach(() => {
  freshShell();
  clearWebStorage();
});

// [reader, key, stored text (null = absent), expected]
const cases: [string, () => unknown, string, string | null, unknown][] = [
  ['skipTime', getSkipTime, 'skipTime', null, 80],
  ['skipTime', getSkipTime, 'skipTime', '120', 120],
  ['skipTime', getSkipTime, 'skipTime', '301', 80],
  ['skipTime', getSkipTime, 'skipTime', '9', 80],
  ['skipTime', getSkipTime, 'skipTime', 'abc', 80],
  ['volume', getVolume, 'volume', null, 75],
  ['volume', getVolume, 'volume', '0', 0],
  ['volume', getVolume, 'volume', '40', 40],
  ['skips_category', getSkipsCategory, 'skips_category', null, 'verified'],
  ['skips_category', getSkipsCategory, 'skips_category', 'x', 'verified'],
  ['skips_category', getSkipsCategory, 'skips_category', 'none', 'none'],
  ['skips_category', getSkipsCategory, 'skips_category', 'whatever', 'all'],
  ['player_alt_conn', getAltConnection, 'player_alt_conn', '', 'auto'],
  ['player_alt_conn', getAltConnection, 'player_alt_conn', 'false', 'false'],
  ['rich presence', isRichPresenceDisabled, 'discord_rich_presence_disabled', null, false],
  ['rich presence', isRichPresenceDisabled, 'discord_rich_presence_disabled', '1', false],
  ['rich presence', isRichPresenceDisabled, 'discord_rich_presence_disabled', 'true', true],
  ['search_recent', getSearchRecent, 'search_recent', '{broken', []],
  ['search_recent', getSearchRecent, 'search_recent', '[{"anime_id":1,"title":"t","pic":"p"}]', [{ anime_id: 1, title: 't', pic: 'p' }]],
  ['skip actions', getSkipLastActions, 'skip_module_last_actions', 'skip,no_skip', ['skip', 'no_skip']],
  ['skip actions', getSkipLastActions, 'skip_module_last_actions', null, []],
];

describe('stored preferences', () => {
  it.each(cases)('%s: %s = %s', (_name, read, key, stored, expected) => {
    if (stored !== null) localStorage.setItem(key, stored);
    expect(read()).toEqual(expected);
  });
});
