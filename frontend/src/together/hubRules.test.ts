import { describe, expect, it } from 'vitest';

import type { PlayerEpisode } from '../player';
import {
  addChatLine,
  chatFrame,
  followSteps,
  hubSocketUrl,
  invitationLink,
  myDataFrame,
  newHubKey,
  parseHubFrame,
  parseInvitation,
  type FollowerView,
  type HubState,
  type MemberState,
} from './hubRules';

const tr = (title: string) => ({ title });
const ep = (number: number, ...translations: string[]): PlayerEpisode => ({
  anime_id: 7,
  number,
  translations: translations.map((t) => ({ translation: tr(t) })),
});
const episodes = [ep(1, 'Студия А', 'Студия Б'), ep(2, 'Студия А'), ep(3, 'Студия Б')];

const view = (over: Partial<FollowerView> = {}): FollowerView => ({
  username: 'sakura',
  time: 10,
  paused: false,
  episode: episodes[0],
  translation: tr('Студия А'),
  episodes,
  ...over,
});
const hubWith = (owner: MemberState, ownerName = 'demo'): HubState => ({
  owner: ownerName,
  users: [
    { username: 'demo', watch_data: { is_paused: false, episode: 1, translation: 'Студия А', ...owner } },
    { username: 'sakura', watch_data: { time: 10, is_paused: false, episode: 1, translation: 'Студия А' } },
  ],
});

describe('followSteps', () => {
  it.each([
    ['within 3 s stays put', { time: 13 }, {}],
    ['more than 3 s behind seeks', { time: 14 }, { seek: 14 }],
    ['more than 3 s ahead seeks back', { time: 6 }, { seek: 6 }],
    ['owner paused pauses', { time: 11, is_paused: true }, { play: false }],
    ['owner at time 0 is not followed, even paused', { time: 0, is_paused: true, episode: 2 }, {}],
    ['owner without a time is not followed', { time: undefined, is_paused: true }, {}],
  ])('%s', (_, owner, steps) => {
    expect(followSteps(hubWith(owner), view())).toEqual(steps);
  });

  it('a follower that paused by itself plays again while the owner plays', () => {
    expect(followSteps(hubWith({ time: 10 }), view({ paused: true }))).toEqual({ play: true });
  });

  it('the owner itself and a hub whose owner is not among the members move nothing', () => {
    expect(followSteps(hubWith({ time: 100, is_paused: true }), view({ username: 'demo' }))).toEqual({});
    expect(followSteps(hubWith({ time: 100 }, 'kenji'), view())).toEqual({});
  });

  it('follows a change of translation alone within the same episode', () => {
    expect(followSteps(hubWith({ time: 10, translation: 'Студия Б' }), view())).toEqual({
      episode: episodes[0],
      translation: tr('Студия Б'),
    });
  });

  it('follows to another episode and its translation, from the list held when the state arrives', () => {
    expect(followSteps(hubWith({ time: 50, episode: 3, translation: 'Студия Б' }), view())).toEqual({
      seek: 50,
      episode: episodes[2],
      translation: tr('Студия Б'),
    });
  });

  it('an episode without the owner translation changes alone; a missing episode changes nothing', () => {
    expect(followSteps(hubWith({ time: 10, episode: 2, translation: 'Студия Б' }), view())).toEqual({ episode: episodes[1] });
    expect(followSteps(hubWith({ time: 10, episode: 9 }), view())).toEqual({});
    expect(followSteps(hubWith({ time: 10, episode: 2 }), view({ episodes: null }))).toEqual({});
  });
});

describe('hub frames', () => {
  it('reads hub states and chat lines and passes over other keys; bad JSON throws', () => {
    expect(parseHubFrame('{"key":"hub_info","value":{"owner":"demo","users":[]}}')).toEqual({
      key: 'hub_info',
      value: { owner: 'demo', users: [] },
    });
    expect(parseHubFrame('{"key":"hub_message","value":{"ID":1,"user_name":"a","text":"b"}}')?.key).toBe('hub_message');
    for (const other of ['{"key":"something","value":{}}', '{"key":"hub_info"}', 'null', '5']) expect(parseHubFrame(other)).toBeUndefined();
    expect(() => parseHubFrame('{oops')).toThrow();
  });

  it('drops what another member sent with the wrong type, keeping the rest', () => {
    const line = (value: unknown) => parseHubFrame(JSON.stringify({ key: 'hub_message', value }));
    for (const bad of [{ ID: 1, user_name: 'a', text: { html: '<b>' } }, { ID: 2, user_name: ['a'], text: 'b' }, { ID: 3, text: 'b' }])
      expect(line(bad)).toBeUndefined();
    const hub = parseHubFrame(
      JSON.stringify({
        key: 'hub_info',
        value: {
          owner: { name: 'demo' },
          users: [
            { username: 'demo', watch_data: { time: '12', is_paused: 'no', episode: 2, translation: 7 } },
            { username: { x: 1 } },
            null,
            'friend',
          ],
        },
      }),
    );
    expect(hub).toEqual({ key: 'hub_info', value: { users: [{ username: 'demo', watch_data: { episode: 2 } }] } });
    expect(parseHubFrame('{"key":"hub_info","value":{"owner":"demo","users":"everyone"}}')).toEqual({ key: 'hub_info', value: { owner: 'demo' } });
  });

  it('reports the state in whole seconds with the title id, 0 without a title', () => {
    expect(JSON.parse(myDataFrame('123', true, 12.5, { id: 7, titles: { russian: 'x' } }, { number: 2 }, 'Студия А'))).toEqual({
      key: 'send_my_data',
      value: { key: '123', watch_data: { is_paused: true, time: 13, episode: 2, anime_id: 7, translation: 'Студия А' } },
    });
    expect(JSON.parse(myDataFrame('k', false, 1, null, { number: 1 }, '')).value.watch_data.anime_id).toBe(0);
    expect(JSON.parse(chatFrame('k', 'привет'))).toEqual({ key: 'send_chat_message', value: { hub_key: 'k', text: 'привет' } });
  });

  it('a chat line with a known ID replaces the earlier one and moves to the end', () => {
    const a = { ID: 1, user_name: 'demo', text: 'a' };
    const b = { ID: 2, user_name: 'sakura', text: 'b' };
    const a2 = { ID: 1, user_name: 'demo', text: 'a, исправлено' };
    expect(addChatLine(addChatLine(addChatLine([], a), b), a2)).toEqual([b, a2]);
  });
});

describe('newHubKey', () => {
  const UUID4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

  it('is a lower-case version-4 UUID, and keys made in the same millisecond differ', () => {
    const keys = Array.from({ length: 1000 }, newHubKey);
    for (const k of keys) expect(k).toMatch(UUID4);
    expect(new Set(keys).size).toBe(keys.length);
  });

  it('holds no trace of the time it was made', () => {
    const keys = Array.from({ length: 200 }, newHubKey);
    // Every one of the 122 free bits takes both values across the keys; a time-based or
    // partly fixed key would leave some bits pinned.
    // Each key's bits are read once: reading them again per bit made the test slow.
    const bits = (k: string) => BigInt(`0x${k.replace(/-/g, '')}`);
    const bit = (b: bigint, i: number) => Number((b >> BigInt(127 - i)) & 1n);
    const read = keys.map(bits);
    const free = Array.from({ length: 128 }, (_, i) => i).filter((i) => ![48, 49, 50, 51, 64, 65].includes(i));
    expect(free).toHaveLength(122);
    const taken = free.filter((i) => new Set(read.map((b) => bit(b, i))).size === 2);
    expect(taken).toEqual(free);
  });
});

describe('addresses', () => {
  it('the hub socket is on the main host with the key encoded as a query value', () => {
    expect(hubSocketUrl('3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94')).toBe('ws://127.0.0.1:18101/ws3/connect?subs=hub_3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94');
    expect(hubSocketUrl('a b&c=d')).toBe('ws://127.0.0.1:18101/ws3/connect?subs=hub_a%20b%26c%3Dd');
  });

  it('an invitation made here reads back as its title and key', () => {
    const key = newHubKey();
    const link = invitationLink(55701, key);
    expect(link).toBe(`https://127.0.0.1:18108/watch_together/55701?hub=${key}`);
    expect(parseInvitation(link)).toEqual({ id: '55701', hubId: key });
  });

  it.each([
    ['a bare hub key', '3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94', undefined],
    ['a link without a hub', 'https://x/watch_together/55701', { id: '55701' }],
    ['a key of another shape', 'https://x/watch_together/9?hub=3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94', { id: '9', hubId: '3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94' }],
    ['the mark twice: the last piece counts', 'watch_together/1 and https://x/watch_together/2?hub=k', { id: '2', hubId: 'k' }],
    ['whatever follows the key is part of it', 'https://x/watch_together/3?hub=k&t=5 ', { id: '3', hubId: 'k&t=5 ' }],
    ['nothing is decoded', 'https://x/watch_together/4?hub=a%20b', { id: '4', hubId: 'a%20b' }],
    ['an empty key is still a key', 'https://x/watch_together/5?hub=', { id: '5', hubId: '' }],
  ])('joining from %s', (_, text, invitation) => {
    expect(parseInvitation(text)).toEqual(invitation);
  });
});
