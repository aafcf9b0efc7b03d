import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeApi } from '../test/fakeApi';
import type { BridgeShim } from '../core/bridgeShim';
import { initialCommonState } from '../core/commonSlice';
import { renderWithStore } from '../test/render';
import { freshShell } from '../test/shell';
import { ProfilePage } from './ProfilePage';

let shim: BridgeShim;
beforeEach(() => {
  shim = freshShell();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const me = { id: 'id-me', username: 'demo', level: 12 };
const sakura = { id: 'id-sakura', username: 'sakura', level: 31 };
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const open = (username: string | undefined) =>
  renderWithStore(<ProfilePage />, {
    common: { common: { ...initialCommonState.common, userInfo: me, pageProps: username === undefined ? {} : { username } } },
  });
const spinnerOnly = () => document.querySelector('.profile-block') === null && document.querySelector('.loader') !== null;

describe('ProfilePage', () => {
  it('the own profile asks no users/info, offers both uploads and the hint, and no friend button', async () => {
    const api = fakeApi({ 'GET events/presense*': () => [] });
    open('demo');
    await settle();
    expect(api.urls()).toEqual(['GET events/presense?users=demo']);
    expect(screen.getByLabelText('Сменить баннер')).toHaveAttribute('accept', 'image/png, image/jpeg, image/webp');
    expect(screen.getByLabelText('Сменить аватар')).toHaveAttribute('accept', 'image/*');
    expect(screen.getByText('это ваше имя пользователя')).toBeInTheDocument();
    expect(screen.queryByRole('button')).toBeNull();
    expect(document.querySelector('.profile-card-right')!.textContent).toBe('12');
  });

  it('a cached profile shows at once and gives way to the service record, which is cached', async () => {
    shim.files.set('users.json', JSON.stringify([{ ...sakura, level: 1 }]));
    const answer = deferred();
    const now = Date.now() / 1000;
    const api = fakeApi({
      'GET users/info/sakura': () => answer.promise,
      'GET users/friends/status/sakura': () => 'friend',
      'GET events/presense*': () => [{ username: 'sakura', updated_at: now - 1, anime_title: 'Т', episode: 2, translation: 'AniDub', time: 61 }],
    });
    open('sakura');
    await settle();
    expect(document.querySelector('.profile-card-right')!.textContent).toBe('1');
    expect(screen.getByText('смотрит Т, 2 серия, AniDub, 01:01')).toHaveClass('profile-element-main-info-plays');
    expect(screen.queryByLabelText('Сменить аватар')).toBeNull();
    expect(screen.queryByText('это ваше имя пользователя')).toBeNull();
    expect(screen.getByRole('button', { name: 'Удалить из друзей' })).toBeInTheDocument();

    await act(async () => answer.resolve(sakura));
    await settle();
    expect(document.querySelector('.profile-card-right')!.textContent).toBe('31');
    await vi.waitFor(() => expect(JSON.parse(shim.files.get('users.json')!)).toEqual([sakura]));
    // The presence was asked once, not again for the fresh record.
    expect(api.urls().filter((u) => u.startsWith('GET events'))).toHaveLength(1);
  });

  it.each([
    ['an empty user name', undefined, []],
    ['a user neither cached nor delivered', 'ghost', ['GET users/info/ghost']],
  ])('%s leaves the spinner', async (_n, username, requests) => {
    const api = fakeApi({ 'GET users/info/ghost': () => ({ status: 404 }) });
    open(username);
    await settle();
    expect(spinnerOnly()).toBe(true);
    expect(api.urls()).toEqual(requests);
  });

  it('names go into paths as one encoded segment; a failed presence leaves the line empty', async () => {
    const name = 'a b/ä';
    const api = fakeApi({ [`GET users/info/${encodeURIComponent(name)}`]: () => ({ id: 'id-x', username: name, level: 2 }), 'GET *': () => ({ status: 404 }) });
    open(name);
    await settle();
    expect(api.urls()).toContain('GET events/presense?users=a%20b%2F%C3%A4');
    expect(document.querySelector('.profile-element-main-info-plays')!.textContent).toBe('');
    expect(document.querySelector('.profile-banner-image')!.getAttribute('src')).toMatch(/\/media\/userbanner\/a%20b%2F%C3%A4$/);
    expect(document.querySelector('.profile-avatar-avatar-image')!.getAttribute('src')).toMatch(/\/media\/user\/a%20b%2F%C3%A4\/60$/);
  });

  it('the level card opens the snake page', async () => {
    fakeApi({ 'GET *': () => [] });
    const { store } = open('demo');
    await settle();
    fireEvent.click(document.querySelector('.profile-card')!);
    expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'snake' });
  });

  it('choosing a file on the own profile uploads it', async () => {
    const api = fakeApi({ 'GET *': () => [], 'POST media/a/upload/banner': () => ({}) });
    open('demo');
    await settle();
    const file = new File(['png'], 'b.png', { type: 'image/png' });
    fireEvent.change(screen.getByLabelText('Сменить баннер'), { target: { files: [file] } });
    await settle();
    expect(api.urls()).toContain('POST media/a/upload/banner');
  });
});
