import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BridgeShim } from '../core/bridgeShim';
import { freshShell } from '../test/shell';
import { cacheUser, cacheUsers, getCachedUser } from './users';

let shim: BridgeShim;
const file = () => JSON.parse(shim.files.get('users.json') ?? 'null');
const writes = () => shim.calls.filter((c) => c.cmd === 'write_json' && c.args.filename === 'users.json').length;
const u = (n: number, extra: Record<string, unknown> = {}) => ({ id: `id-${n}`, username: `user${n}`, level: n, ...extra });

beforeEach(() => {
  shim = freshShell();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('getCachedUser', () => {
  it('looks a key with "-" up among ids only, any other among names, exactly', async () => {
    const dashed = { id: 'id-9', username: 'mr-dash' };
    shim.files.set('users.json', JSON.stringify([u(1), dashed, u(2, { username: 'User2' })]));
    expect(await getCachedUser('id-1')).toEqual(u(1));
    expect(await getCachedUser('user1')).toEqual(u(1));
    expect(await getCachedUser('mr-dash')).toBeNull();
    expect(await getCachedUser('user2')).toBeNull();
    expect(await getCachedUser('User2')).toEqual(u(2, { username: 'User2' }));
  });

  it.each([
    ['missing', undefined],
    ['not JSON', '[{oops'],
    ['not a list', '{"id": "id-1", "username": "user1"}'],
  ])('a %s file reads as empty, and the next write holds only that write', async (_n, text) => {
    if (text !== undefined) shim.files.set('users.json', text);
    expect(await getCachedUser('user1')).toBeNull();
    await cacheUsers([u(1), u(2)]);
    expect(file()).toEqual([u(1), u(2)]);
  });
});

describe('cacheUser and cacheUsers', () => {
  it('cacheUser moves a cached user to the end with the fresh content', async () => {
    shim.files.set('users.json', JSON.stringify([u(1), u(2), u(3)]));
    await cacheUser(u(1, { level: 50 }));
    expect(file()).toEqual([u(2), u(3), u(1, { level: 50 })]);
    expect(shim.files.get('users.json')).toContain('\n  {\n    "id"');
  });

  it('cacheUsers puts new users first in their order and never refreshes cached ones', async () => {
    shim.files.set('users.json', JSON.stringify([u(1), u(2)]));
    await cacheUsers([u(3), u(2, { level: 99 }), u(4)]);
    expect(file()).toEqual([u(3), u(4), u(1), u(2)]);
    const before = writes();
    await cacheUsers([u(1, { level: 7 }), u(4, { level: 7 })]);
    expect(writes()).toBe(before + 1);
    expect(file()).toEqual([u(3), u(4), u(1), u(2)]);
  });

  it('an absent record writes nothing', async () => {
    await cacheUser(undefined);
    await cacheUser(null);
    expect(writes()).toBe(0);
  });

  it('updates started together all land, in the order started', async () => {
    shim.files.set('users.json', '[]');
    await Promise.all([cacheUsers([u(1), u(2)]), cacheUsers([u(3)]), cacheUser(u(1, { level: 5 })), cacheUsers([u(4), u(1)])]);
    expect(file()).toEqual([u(4), u(3), u(2), u(1, { level: 5 })]);
  });
});
