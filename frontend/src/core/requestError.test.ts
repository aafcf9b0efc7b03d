import { AxiosError, AxiosHeaders, type InternalAxiosRequestConfig } from 'axios';
import { describe, expect, it } from 'vitest';

import { describeRequestError } from './requestError';

const config = (method: string, url: string, baseURL = 'https://api.example/'): InternalAxiosRequestConfig => ({
  method,
  url,
  baseURL,
  headers: new AxiosHeaders({ Authorization: 'Bearer secret-token' }),
});
const failed = (c: InternalAxiosRequestConfig, status?: number, data?: unknown) =>
  new AxiosError(
    'Request failed',
    'ERR',
    c,
    null,
    status === undefined ? undefined : { data, status, statusText: '', headers: {}, config: c },
  );

describe('describeRequestError', () => {
  it.each([
    ['the path without its query', failed(config('get', 'anime/ids?ids=1,2&token=x'), 404), 'GET /anime/ids 404'],
    ['the service message', failed(config('post', 'users/friends/add/a%20b'), 400, { message: 'уже в друзьях' }), 'POST /users/friends/add/a%20b 400: уже в друзьях'],
    ['an error field', failed(config('delete', 'folders/x'), 500, { error: 'down', status: 500 }), 'DELETE /folders/x 500: down'],
    ['a text answer', failed(config('get', 'users/me'), 502, 'Bad gateway'), 'GET /users/me 502: Bad gateway'],
    ['no answer', failed(config('get', 'users/me')), 'GET /users/me нет ответа'],
    ['an absolute address', failed(config('get', 'https://media.example/hls/a.m3u8?sig=abc#t'), 403), 'GET /hls/a.m3u8 403'],
  ])('%s', (_, e, text) => {
    expect(describeRequestError(e)).toBe(text);
    expect(describeRequestError(e)).not.toContain('secret-token');
  });

  it('a long service message is cut', () => {
    const text = describeRequestError(failed(config('get', 'x'), 500, { message: 'я'.repeat(1000) }));
    expect(text.length).toBeLessThan(250);
  });

  it.each([
    ['a native text', 'Файл не найден', 'Файл не найден'],
    ['an error', new Error('boom'), 'boom'],
  ])('%s is its message', (_, e, text) => expect(describeRequestError(e)).toBe(text));
});
