import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BridgeShim } from '../bridgeShim';
import { commandsOf, freshShell } from '../../test/shell';
import { loadJsonFile, removeJsonFile, replaceJsonFile, saveJsonFile, updateJsonFile } from './jsonFile';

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
    ['a missing file', undefined, false],
    ['invalid JSON', '{oops', true],
    ['a list where an object belongs', '[1]', true],
  ])('loading %s fails with "null"', async (_name, text, logged) => {
    if (text !== undefined) shim.files.set('x.json', text);
    await expect(loadJsonFile('x.json', 'object')).rejects.toThrow(/^null$/);
    // A missing file is the ordinary empty case, not an error.
    expect(vi.mocked(console.error).mock.calls.some((c) => c[0] === 'Ошибка загрузки:')).toBe(logged);
  });

  it('a damaged file that is loaded is moved aside once, earlier copies kept', async () => {
    shim.files.set('x.json.damaged', 'older');
    shim.files.set('x.json', '{oops');
    await expect(loadJsonFile('x.json')).rejects.toThrow(/^null$/);
    expect(shim.files.get('x.json.damaged')).toBe('older');
    expect(shim.files.get('x.json.damaged.2')).toBe('{oops');
    expect(shim.files.has('x.json')).toBe(false);
    // From then on the file reads as missing: nothing more is moved or logged.
    vi.mocked(console.error).mockClear();
    await expect(loadJsonFile('x.json')).rejects.toThrow(/^null$/);
    expect(commandsOf(shim).filter((c) => c === 'set_aside_json')).toHaveLength(1);
    expect(console.error).not.toHaveBeenCalled();
  });

  it.each([
    ['bytes that are not text', 'stream did not contain valid UTF-8', true],
    ['no permission', 'Permission denied (os error 13)', false],
    ['an I/O error', 'Input/output error (os error 5)', false],
    ['a sharing violation', 'The process cannot access the file because it is being used by another process. (os error 32)', false],
  ])('a file that cannot be loaded for %s is moved aside only when it is not text', async (_n, error, moved) => {
    shim.files.set('x.json', '[1]');
    shim.handle('read_json', ({ filename }) =>
      shim.files.has(String(filename)) ? Promise.reject(error) : Promise.reject('Файл не найден'),
    );
    await expect(loadJsonFile('x.json', 'list')).rejects.toThrow(/^null$/);
    expect(console.error).toHaveBeenCalledWith(
      'Ошибка загрузки:',
      `x.json: ${error}; ${moved ? 'файл перенесён в x.json.damaged' : 'файл оставлен как есть'}`,
    );
    expect(shim.files.get(moved ? 'x.json.damaged' : 'x.json')).toBe('[1]');
    expect(shim.files.has(moved ? 'x.json' : 'x.json.damaged')).toBe(false);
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
    ['not UTF-8', 'stream did not contain valid UTF-8'],
    ['cut inside a multi-byte character', 'stream did not contain valid UTF-8'],
  ])('a file whose bytes are not text (%s) is moved aside and the change written from the default', async (_name, error) => {
    shim.files.set('list.json', '[1, 2]');
    shim.handle('read_json', ({ filename }) =>
      shim.files.has(String(filename)) ? Promise.reject(error) : Promise.reject('Файл не найден'),
    );
    await expect(updateJsonFile<number[]>('list.json', [], (l) => [...l, 3])).resolves.toEqual([3]);
    expect(JSON.parse(shim.files.get('list.json')!)).toEqual([3]);
    expect(shim.files.get('list.json.damaged')).toBe('[1, 2]');
    expect(commandsOf(shim)).toEqual(['read_json', 'set_aside_json', 'write_json']);
  });

  // A failure that may pass costs nothing: the file stays and the next cycle reads it.
  it.each([
    ['without permission', 'Permission denied (os error 13)'],
    ['a folder in the way', 'Is a directory (os error 21)'],
    ['an I/O error', 'Input/output error (os error 5)'],
    ['a sharing violation', 'The process cannot access the file because it is being used by another process. (os error 32)'],
  ])('a file that cannot be read (%s) is left as it is and the change skipped, until it can', async (_name, error) => {
    shim.files.set('list.json', '[1, 2]');
    let failing = true;
    shim.handle('read_json', ({ filename }) =>
      failing ? Promise.reject(error) : (shim.files.get(String(filename)) ?? Promise.reject('Файл не найден')),
    );
    const change = vi.fn((l: number[]) => [...l, 3]);
    await expect(updateJsonFile('list.json', [], change)).resolves.toBeUndefined();
    expect(change).not.toHaveBeenCalled();
    expect(shim.files.get('list.json')).toBe('[1, 2]');
    expect(commandsOf(shim)).toEqual(['read_json']);
    failing = false;
    await expect(updateJsonFile('list.json', [], change)).resolves.toEqual([1, 2, 3]);
    expect([...shim.files.keys()]).toEqual(['list.json']);
  });

  it('a file that is not text and cannot be moved aside is left as it is and the change skipped', async () => {
    shim.files.set('list.json', '[1, 2]');
    shim.handle('read_json', () => Promise.reject('stream did not contain valid UTF-8'));
    shim.handle('set_aside_json', () => Promise.reject('Read-only file system (os error 30)'));
    const change = vi.fn((l: number[]) => [...l, 3]);
    await expect(updateJsonFile('list.json', [], change)).resolves.toBeUndefined();
    expect(change).not.toHaveBeenCalled();
    expect(shim.files.get('list.json')).toBe('[1, 2]');
  });

  it.each([
    ['invalid JSON', [] as unknown, '[1, 2', [9]],
    ['an empty file', [] as unknown, '', [9]],
    ['a list expected, an object found', [] as unknown, '{"a":1}', [9]],
    ['an object expected, a list found', {} as unknown, '[1]', { n: 9 }],
    ['an object expected, null found', {} as unknown, 'null', { n: 9 }],
  ])('%s is moved aside and the change written from the default', async (_name, fallback, text, expected) => {
    shim.files.set('f.json', text);
    await updateJsonFile('f.json', fallback as object, (v) => (Array.isArray(v) ? [...v, 9] : { ...v, n: 9 }));
    expect(JSON.parse(shim.files.get('f.json')!)).toEqual(expected);
    expect(shim.files.get('f.json.damaged')).toBe(text);
  });

  it('a damaged file that cannot be moved aside is left as it is', async () => {
    shim.files.set('f.json', '[1, 2');
    shim.handle('set_aside_json', () => Promise.reject('No space left on device (os error 28)'));
    await expect(updateJsonFile<number[]>('f.json', [], (l) => [...l, 9])).resolves.toBeUndefined();
    expect(shim.files.get('f.json')).toBe('[1, 2');
    expect(shim.files.has('f.json.damaged')).toBe(false);
  });

  it('a damaged file read by a cycle that changes nothing is moved aside all the same', async () => {
    shim.files.set('f.json', '{oops');
    await updateJsonFile<number[]>('f.json', [], () => undefined);
    expect(shim.files.has('f.json')).toBe(false);
    expect(shim.files.get('f.json.damaged')).toBe('{oops');
  });

  it('removing a file waits for the cycles before it', async () => {
    const release = slowReads(shim);
    const cycle = updateJsonFile<number[]>('list.json', [], (l) => [...l, 1]);
    const removal = removeJsonFile('list.json');
    await release();
    await Promise.all([cycle, removal]);
    expect(shim.files.has('list.json')).toBe(false);
    expect(commandsOf(shim)).toEqual(['read_json', 'write_json', 'get_appdata_dir', 'plugin:path|join', 'delete_files_async']);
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
