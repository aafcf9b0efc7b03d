import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeApi } from '../test/fakeApi';
import type { BridgeShim } from '../core/bridgeShim';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import { FriendButton } from './FriendButton';
import { FriendsPage } from './FriendsPage';

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => vi.useRealTimers());

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const user = (name: string, level = 1) => ({ id: `id-${name}`, username: name, level });
const friends = (names: string[], count = names.length) => ({ content: names.map((n) => ({ target: user(n, 4) })), count });
const cached = () => JSON.parse(shim.files.get('users.json') ?? '[]').map((u: { username: string }) => u.username);
const box = () => document.querySelector('.friends-block .search_input') as HTMLInputElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const spinner = () => document.querySelector('.search_loader');
const columns = () => document.querySelector('.friends-block-split-page') as HTMLElement;
const of = (api: ReturnType<typeof fakeApi>, prefix: string) => api.urls().filter((u) => u.startsWith(prefix));
const quiet = { 'GET users/friends/my*': () => friends([]), 'GET users/friends/requests/received*': () => [] };
// The test's own routes first: the first matching key answers.
const withQuiet = (routes: Parameters<typeof fakeApi>[0] = {}) =>
  fakeApi({ ...routes, ...Object.fromEntries(Object.entries(quiet).filter(([k]) => !(k in routes))) });

describe('user search', () => {
  it('three quick letters send one search for all three, 1,500 ms after the last', async () => {
    const api = withQuiet({ 'GET app2/users/search/*': () => ({ content: [user('kenji'), user('ken/ta')] }) });
    renderWithStore(<FriendsPage />);
    type('k');
    expect(spinner()).not.toBeNull();
    expect(columns()).not.toBeVisible();
    await tick(400);
    type('ke');
    await tick(400);
    type('k/n');
    await tick(1499);
    expect(of(api, 'GET app2')).toEqual([]);
    await tick(1);
    expect(of(api, 'GET app2')).toEqual(['GET app2/users/search/k%2Fn']);
    expect(screen.getByText('Поиск "k/n":')).toBeInTheDocument();
    expect(screen.getByText('ken/ta')).toBeInTheDocument();
    expect(spinner()).toBeNull();
    await vi.waitFor(() => expect(cached()).toEqual(['kenji', 'ken/ta']));
  });

  it('emptying the box brings the columns back at once and searches nothing', async () => {
    const api = withQuiet({ 'GET app2/users/search/*': () => ({ content: [] }) });
    renderWithStore(<FriendsPage />);
    await tick();
    type('abc');
    await tick(500);
    type('');
    expect(columns()).toBeVisible();
    expect(screen.queryByText(/Поиск "/)).toBeNull();
    await tick(3000);
    expect(of(api, 'GET app2')).toEqual([]);
    // The columns kept their answers: nothing was asked again.
    expect(of(api, 'GET users/friends/my')).toHaveLength(1);
  });

  it('an answer for an older text is dropped; a failure ends the spinner with no results', async () => {
    const old = deferred();
    withQuiet({
      'GET app2/users/search/old': () => old.promise,
      'GET app2/users/search/new': () => ({ status: 404 }),
    });
    renderWithStore(<FriendsPage />);
    type('old');
    await tick(1500);
    type('new');
    await act(async () => old.resolve({ content: [user('stale')] }));
    expect(screen.queryByText('stale')).toBeNull();
    expect(spinner()).not.toBeNull();
    await tick(1500);
    expect(spinner()).toBeNull();
    expect(document.querySelectorAll('.index-block-content .friends-block-element')).toHaveLength(0);
  });

  it.each(['.', '..'])('the text %j sends nothing that could reach another endpoint', async (text) => {
    const api = withQuiet();
    renderWithStore(<FriendsPage />);
    type(text);
    await tick(1500);
    expect(of(api, 'GET app2')).toEqual([]);
    expect(spinner()).toBeNull();
  });
});

describe('friends column', () => {
  it.each([
    [11, 3],
    [10, 2],
    [0, 0],
  ])('%d friends give %d page links', async (count, links) => {
    withQuiet({ 'GET users/friends/my*': () => friends(count ? ['a'] : [], count), 'GET events/presense*': () => [] });
    renderWithStore(<FriendsPage />);
    await tick();
    expect(document.querySelectorAll('.pages-list-page')).toHaveLength(links);
  });

  it('heading, presence lines and the cache', async () => {
    const answer = deferred();
    const now = Date.now() / 1000;
    const api = withQuiet({
      'GET users/friends/my?size=5&page=0': () => answer.promise,
      'GET events/presense*': () => [
        { username: 'sakura', updated_at: now - 31, anime_title: 'Т', episode: 1, translation: 'AniDub', time: 5 },
        { username: 'kenji', updated_at: String(now - 2), anime_title: 'Фрирен', episode: 4, translation: 'AniDub', time: 65 },
      ],
    });
    renderWithStore(<FriendsPage />);
    await tick();
    expect(screen.getByRole('heading', { name: 'Друзья ()' })).toBeInTheDocument();
    await act(async () => answer.resolve(friends(['sakura', 'kenji', 'jo ä'], 3)));
    await tick();
    expect(screen.getByRole('heading', { name: 'Друзья (3)' })).toBeInTheDocument();
    expect(of(api, 'GET events')).toEqual(['GET events/presense?users=sakura,kenji,jo%20%C3%A4']);
    const row = (name: string) => screen.getByText(name).closest('.friends-block-element') as HTMLElement;
    expect(within(row('sakura')).getByText('онлайн')).toHaveClass('friends-block-element-main-info-plays');
    expect(within(row('sakura')).queryByText('4 уровень')).toBeNull();
    expect(within(row('kenji')).getByText('смотрит Фрирен, 4 серия, AniDub, 01:05')).toBeInTheDocument();
    expect(within(row('jo ä')).getByText('4 уровень')).toBeInTheDocument();
    await vi.waitFor(() => expect(cached()).toEqual(['sakura', 'kenji', 'jo ä']));
  });

  it("the current page's link sends nothing; another loads; a failed load can be retried", async () => {
    let fail = true;
    const api = withQuiet({
      'GET users/friends/my?size=5&page=0': () => friends(['a1'], 12),
      'GET users/friends/my?size=5&page=1': () => (fail ? { status: 404 } : friends(['b1'], 12)),
      'GET users/friends/my?size=5&page=2': () => friends(['c1'], 12),
      'GET events/presense*': () => [],
    });
    renderWithStore(<FriendsPage />);
    await tick();
    const link = (n: string) => screen.getByRole('button', { name: n });
    fireEvent.click(link('1'));
    await tick();
    expect(of(api, 'GET users/friends/my')).toHaveLength(1);

    fireEvent.click(link('2'));
    await tick();
    expect(screen.getByText('a1')).toBeInTheDocument();
    fail = false;
    fireEvent.click(link('2'));
    await tick();
    expect(screen.getByText('b1')).toBeInTheDocument();
    expect(of(api, 'GET users/friends/my')).toHaveLength(3);
  });
});

describe('requests column', () => {
  const request = (name: string) => ({ id: `r-${name}`, sender: user(name, 7) });

  it('accepting shows the outcome on the button for good and does not open the profile', async () => {
    const api = withQuiet({
      'GET users/friends/requests/received?size=5&page=0': () => [request('ok'), request('bad')],
      'PUT users/friends/requests/ok': () => ({}),
      'PUT users/friends/requests/bad': () => ({ status: 409 }),
    });
    const { store } = renderWithStore(<FriendsPage />);
    await tick();
    expect(screen.getByRole('heading', { name: 'Заявки в друзья' })).toBeInTheDocument();
    expect(within(screen.getByText('ok').closest('.friends-block-element')!).getByText('7 уровень')).toBeInTheDocument();
    const [okButton, badButton] = screen.getAllByRole('button', { name: 'Принять' });
    fireEvent.click(okButton);
    fireEvent.click(badButton);
    await tick();
    expect(screen.getByRole('button', { name: 'Заявка принята' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Ошибка' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Ошибка' }));
    fireEvent.click(screen.getByRole('button', { name: 'Заявка принята' }));
    await tick();
    expect(of(api, 'PUT')).toEqual(['PUT users/friends/requests/ok', 'PUT users/friends/requests/bad']);
    expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'index' });
    await vi.waitFor(() => expect(cached()).toEqual(['ok', 'bad']));

    fireEvent.click(screen.getByText('ok'));
    expect(store.getState().common.common.pageProps).toEqual({ username: 'ok' });
    expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'profile' });
  });
});

describe('accepting a request', () => {
  const request = (name: string) => ({ id: `r-${name}`, sender: user(name, 7) });

  it('shows the new friend in the friends column at once, on the page shown, without a spinner; a refused one does not ask', async () => {
    let accepted = false;
    const api = withQuiet({
      'GET users/friends/my?size=5&page=1': () => friends(accepted ? ['b1', 'new'] : ['b1'], accepted ? 7 : 6),
      'GET users/friends/my?size=5&page=0': () => friends(['a1', 'a2', 'a3', 'a4', 'a5'], accepted ? 7 : 6),
      'GET users/friends/requests/received?size=5&page=0': () => [request('new'), request('bad')],
      'PUT users/friends/requests/new': () => {
        accepted = true;
        return {};
      },
      'PUT users/friends/requests/bad': () => ({ status: 409 }),
      'GET events/presense*': () => [],
    });
    renderWithStore(<FriendsPage />);
    await tick();
    fireEvent.click(screen.getByRole('button', { name: '2' }));
    await tick();
    expect(screen.getByText('b1')).toBeInTheDocument();
    const list = () => [...columns().querySelectorAll('.friends-block-content:first-child .friends-block-element')].map((e) => e.textContent);

    const asked = of(api, 'GET users/friends/my').length;
    fireEvent.click(within(screen.getByText('bad').closest('.friends-block-element')!).getByRole('button', { name: 'Принять' }));
    await tick();
    expect(of(api, 'GET users/friends/my')).toHaveLength(asked);

    const answer = deferred();
    api.on('GET users/friends/my?size=5&page=1', () => answer.promise.then(() => friends(['b1', 'new'], 7)));
    fireEvent.click(within(screen.getByText('new').closest('.friends-block-element')!).getByRole('button', { name: 'Принять' }));
    await tick();
    // Asked anew while the former page stays on screen.
    expect(of(api, 'GET users/friends/my').slice(asked)).toEqual(['GET users/friends/my?size=5&page=1']);
    expect(list().length).toBe(1);
    expect(columns().querySelector('.friends-block-content:first-child .loader')).toBeNull();
    await act(async () => answer.resolve(undefined));
    await tick();
    expect(screen.getByRole('heading', { name: 'Друзья (7)' })).toBeInTheDocument();
    expect(list().map((t) => t?.startsWith('new') || t?.startsWith('b1'))).toEqual([true, true]);
  });
});

describe('FriendButton', () => {
  it.each([
    ['received', 'Предлагает подружиться', 'PUT users/friends/requests/x%20y', 'Удалить из друзей'],
    ['none', 'Добавить в друзья', 'PUT users/friends/requests/x%20y', 'Заявка отправлена'],
    ['friend', 'Удалить из друзей', 'DELETE users/friends/x%20y', 'Добавить в друзья'],
  ])('status %s reads %j; a click sends %s and then reads %j', async (status, label, request, after) => {
    const api = fakeApi({ 'GET users/friends/status/x%20y': () => status, 'PUT *': () => ({}), 'DELETE *': () => ({}) });
    renderWithStore(<FriendButton user={user('x y')} />);
    expect(document.querySelector('.loader')).not.toBeNull();
    await tick();
    fireEvent.click(screen.getByRole('button', { name: label }));
    await tick();
    expect(api.urls().slice(1)).toEqual([request]);
    expect(screen.getByRole('button', { name: after })).toBeInTheDocument();
  });

  it.each([
    ['sended', 'Заявка отправлена'],
    ['blocked', ''],
  ])('status %s reads %j and a click sends nothing', async (status, label) => {
    const api = fakeApi({ 'GET users/friends/status/*': () => status });
    renderWithStore(<FriendButton user={user('x')} />);
    await tick();
    const button = screen.getByRole('button');
    expect(button.textContent).toBe(label);
    fireEvent.click(button);
    await tick();
    expect(api.urls()).toHaveLength(1);
  });

  it('a failed click keeps the status; a failed status request keeps the spinner', async () => {
    fakeApi({ 'GET users/friends/status/a': () => 'none', 'PUT *': () => ({ status: 400 }), 'GET users/friends/status/b': () => ({ status: 404 }) });
    renderWithStore(<FriendButton user={user('a')} />);
    await tick();
    fireEvent.click(screen.getByRole('button', { name: 'Добавить в друзья' }));
    await tick();
    expect(screen.getByRole('button', { name: 'Добавить в друзья' })).toBeInTheDocument();

    renderWithStore(<FriendButton user={user('b')} />);
    await tick(10_000);
    expect(screen.getAllByRole('button')).toHaveLength(1);
    expect(document.querySelector('.loader')).not.toBeNull();
  });
});
