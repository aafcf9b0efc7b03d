import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BridgeShim } from '../bridgeShim';
import { freshShell } from '../../test/shell';
import { loadJsonFile, replaceJsonFile, saveJsonFile, updateJsonFile } from './jsonFile';

let shim: BridgeShim;
beforeEach(() => {
  shim = freshShell();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

// A native side whose calls finish in an order of the test's choosing.
function slowReads(shim: BridgeShim) {
  const pending: (() => void)[] = [];
  shim.handle('read_json', ({ filename }) => {
    const text = shim.files.get(String(filename));
    return new Promise((res, rej) => pending.push(() => (text === undefined ? rej('Файл не найден') : res(text))));
  });
  return async () => {
    // Let every queued cycle reach its read before releasing in reverse order.
    for (let i = 0; i < 50 && pending.length === 0; i++) await Promise.resolve();
    pending.splice(0).reverse().forEach((f) => f());
  };
}

describe('JSON files', () => {
  it('round-trips a value as 2-space-indented text', async () => {
    const value = { a: [1, { b: 'ц' }] };
    await saveJsonFile('x.json', value);
    expect(shim.files.get('x.json')).toBe('{\n  "a": [\n    1,\n    {\n      "b": "ц"\n    }\n  ]\n}');
    expect(await loadJsonFile('x.json')).toEqual(value);
  });

  it.each([
    ['a missing file', undefined],
    ['invalid JSON', '{oops'],
  ])('loading %s fails with "null"', async (_name, text) => {
    if (text !== undefined) shim.files.set('x.json', text);
    await expect(loadJsonFile('x.json')).rejects.toThrow(/^null$/);
    expect(console.error).toHaveBeenCalledWith('Ошибка загрузки:', expect.anything());
  });

  it('a failed save resolves and only logs', async () => {
    shim.handle('write_json', () => Promise.reject('Permission denied (os error 13)'));
    await expect(saveJsonFile('x.json', [])).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledWith('Ошибка сохранения:', 'Permission denied (os error 13)');
  });
});

describe('update cycles', () => {
  it('concurrent cycles on one file lose nothing and run in start order', async () => {
    const release = slowReads(shim);
    const cycles = [1, 2, 3, 4, 5].map((n) => updateJsonFile<number[]>('list.json', [], (l) => [...l, n]));
    for (let i = 0; i < 5; i++) await release();
    await Promise.all(cycles);
    expect(JSON.parse(shim.files.get('list.json')!)).toEqual([1, 2, 3, 4, 5]);
  });

  it('cycles on different files do not wait for each other', async () => {
    let releaseA!: () => void;
    shim.handle('read_json', ({ filename }) =>
      filename === 'a.json' ? new Promise((_, rej) => (releaseA = () => rej('Файл не найден'))) : Promise.reject('Файл не найден'),
    );
    const a = updateJsonFile<object>('a.json', {}, () => ({ a: 1 }));
    await updateJsonFile<object>('b.json', {}, () => ({ b: 1 }));
    expect(shim.files.has('b.json')).toBe(true);
    expect(shim.files.has('a.json')).toBe(false);
    releaseA();
    await a;
    expect(shim.files.has('a.json')).toBe(true);
  });

  it.each([
    ['unreadable', () => shim.handle('read_json', () => Promise.reject('Is a directory (os error 21)'))],
    ['invalid JSON', () => shim.files.set('list.json', '[1, 2')],
  ])('an %s file is left as it is', async (_name, damage) => {
    damage();
    const before = shim.files.get('list.json');
    const change = vi.fn((l: number[]) => [...l, 3]);
    await expect(updateJsonFile('list.json', [], change)).resolves.toBeUndefined();
    expect(change).not.toHaveBeenCalled();
    expect(shim.files.get('list.json')).toBe(before);
    expect(shim.calls.some((c) => c.cmd === 'write_json')).toBe(false);
  });

  it.each([
    ['a list expected, an object found', [] as unknown, '{"a":1}', [9]],
    ['an object expected, a list found', {} as unknown, '[1]', { n: 9 }],
    ['an object expected, null found', {} as unknown, 'null', { n: 9 }],
  ])('%s starts from the default', async (_name, fallback, text, expected) => {
    shim.files.set('f.json', text);
    await updateJsonFile('f.json', fallback as object, (v) => (Array.isArray(v) ? [...v, 9] : { ...v, n: 9 }));
    expect(JSON.parse(shim.files.get('f.json')!)).toEqual(expected);
  });

  it('a throwing cycle rejects alone and the next one runs', async () => {
    const bad = updateJsonFile<number[]>('list.json', [], () => {
      throw new Error('boom');
    });
    const good = updateJsonFile<number[]>('list.json', [], (l) => [...l, 1]);
    await expect(bad).rejects.toThrow('boom');
    await expect(good).resolves.toEqual([1]);
  });

  it('a whole-file replace waits for the cycles before it', async () => {
    const release = slowReads(shim);
    const cycle = updateJsonFile<number[]>('list.json', [], (l) => [...l, 1]);
    const replace = replaceJsonFile('list.json', [7]);
    await release();
    await Promise.all([cycle, replace]);
    expect(JSON.parse(shim.files.get('list.json')!)).toEqual([7]);
  });
});
