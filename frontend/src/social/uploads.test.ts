import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeApi } from '../test/fakeApi';
import { freshShell } from '../test/shell';
import { resizeImage, uploadImage, type UploadKind } from './uploads';

// jsdom neither decodes pictures nor draws: a stand-in picture loads unless its file is
// named "broken", and the canvas records what was drawn.
let drawn: { width: number; height: number; args: unknown[] }[];
let encoded: Blob | null;
let revoked: string[];

class FakeImage {
  onload: (() => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  set src(address: string) {
    setTimeout(() => (address.includes('broken') ? this.onerror?.(new Error('load failed')) : this.onload?.()));
  }
}

beforeEach(() => {
  freshShell();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  drawn = [];
  revoked = [];
  encoded = new Blob(['png-bytes'], { type: 'image/png' });
  vi.stubGlobal('Image', FakeImage);
  URL.createObjectURL = (f: Blob) => `blob:${(f as File).name ?? 'data'}`;
  URL.revokeObjectURL = (a: string) => void revoked.push(a);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    return { drawImage: (...args: unknown[]) => drawn.push({ width: canvas.width, height: canvas.height, args: args.slice(1) }) } as never;
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((cb: BlobCallback, type?: string) => {
    expect(type).toBe('image/png');
    cb(encoded);
  });
});
afterEach(() => vi.unstubAllGlobals());

const picked = (...files: File[]) => ({ target: { files } });
const jpeg = (name = 'photo.jpg') => new File(['jpeg-bytes'], name, { type: 'image/jpeg' });

async function send(kind: UploadKind, files: File[], answer: unknown = { ok: true }) {
  const api = fakeApi({ [`POST media/a/upload/${kind}`]: () => answer });
  const preview = vi.fn();
  const message = vi.fn();
  await uploadImage(picked(...files), kind, preview, message);
  const sent = api.seen.map((r) => (r.data as FormData).get('upload') as File);
  return { api, sent, preview, message };
}

describe('uploadImage', () => {
  it('an avatar is redrawn as a 250 x 250 PNG, stretched; the preview and message follow', async () => {
    const { api, sent, preview, message } = await send('avatar', [jpeg()]);
    expect(api.urls()).toEqual(['POST media/a/upload/avatar']);
    expect(drawn).toEqual([{ width: 250, height: 250, args: [0, 0, 250, 250] }]);
    expect(sent[0].type).toBe('image/png');
    expect(sent[0].size).toBe('png-bytes'.length);
    expect(revoked).toEqual(['blob:photo.jpg']);
    expect(message).toHaveBeenCalledWith('Аватар будет обновлен в скором времени');
    await vi.waitFor(() => expect(preview).toHaveBeenCalledWith(expect.stringMatching(/^data:image\/png;base64,/)));
  });

  it.each([
    ['a GIF avatar', 'avatar', new File(['gif-anim'], 'a.gif', { type: 'image/gif' })],
    ['a large JPEG banner', 'banner', jpeg('wide.jpg')],
    ['a WebP banner', 'banner', new File(['webp'], 'b.webp', { type: 'image/webp' })],
  ] as const)('%s goes as chosen', async (_n, kind, file) => {
    const { sent, message } = await send(kind, [file]);
    expect(drawn).toEqual([]);
    expect(sent[0]).toBe(file);
    expect(message).toHaveBeenCalledWith(`${kind === 'avatar' ? 'Аватар' : 'Баннер'} будет обновлен в скором времени`);
  });

  it.each([
    ['no file (a closed dialog)', 'avatar', []],
    ['an avatar that is no picture', 'avatar', [new File(['x'], 'notes.txt', { type: 'text/plain' })]],
    ['a banner of a type it does not take', 'banner', [new File(['gif'], 'a.gif', { type: 'image/gif' })]],
    ['an avatar that cannot be decoded', 'avatar', [jpeg('broken.jpg')]],
  ] as const)('%s sends nothing and says nothing', async (_n, kind, files) => {
    const { api, message, preview } = await send(kind, [...files]);
    expect(api.seen).toEqual([]);
    expect(message).not.toHaveBeenCalled();
    expect(preview).not.toHaveBeenCalled();
  });

  it('a failed upload says "Произошла ошибка" and shows no preview', async () => {
    const { api, message, preview } = await send('banner', [jpeg()], { status: 413 });
    expect(api.seen).toHaveLength(1);
    expect(message).toHaveBeenCalledWith('Произошла ошибка');
    expect(preview).not.toHaveBeenCalled();
  });
});

describe('resizeImage', () => {
  it('fails with "Failed to create blob." when encoding gives nothing', async () => {
    encoded = null;
    await expect(resizeImage(jpeg(), 10, 20)).rejects.toThrow('Failed to create blob.');
    expect(drawn).toEqual([{ width: 10, height: 20, args: [0, 0, 10, 20] }]);
  });

  it('fails with the load error, and frees the temporary address', async () => {
    await expect(resizeImage(jpeg('broken.png'), 10, 10)).rejects.toThrow('load failed');
    expect(revoked).toEqual(['blob:broken.png']);
  });
});
