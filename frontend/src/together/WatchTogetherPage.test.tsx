import { act, fireEvent, screen } from '@testing-library/react';
import { StrictMode, useImperativeHandle, type ReactNode, type Ref } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { initialCommonState, setCurrentAnime, setCurrentEpisode, setCurrentEpisodes, setCurrentTranslation, setPageProps, setUserInfo } from '../core/commonSlice';
import type { BridgeShim } from '../core/bridgeShim';
import type { PlayerEpisode, PlayerHandle } from '../player';
import { renderWithStore } from '../test/render';
import { clearWebStorage, freshShell } from '../test/shell';
import { COPY_FAILED, STATE_PERIOD_MS, WatchTogetherPage } from './WatchTogetherPage';

// The player stands in as its handle: the test sets what the element shows and sees
// what the page asks of it.
const player = vi.hoisted(() => ({
  live: { time: 0, duration: 1400, paused: false, waiting: false, bufferedEnd: 0, visibility: 10 },
  calls: [] as unknown[][],
}));
vi.mock('../player', async (original) => ({
  ...(await original<typeof import('../player')>()),
  PlayerPage: ({ handle, bottomRow }: { handle?: Ref<PlayerHandle>; bottomRow?: ReactNode }) => {
    useImperativeHandle(handle, () => ({
      live: player.live,
      ops: {
        seek: (t: number) => void player.calls.push(['seek', t]),
        play: () => void player.calls.push(['play']),
        pause: () => void player.calls.push(['pause']),
      } as unknown as PlayerHandle['ops'],
    }));
    return <div className="player">{bottomRow ?? <div className="footer_row bottom_row">Сезоны и серии</div>}</div>;
  },
}));

let shim: BridgeShim;
let onMessage: number;
let sent: unknown[];
let connects: string[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2026-01-02T03:04:05.678Z'));
  shim = freshShell();
  clearWebStorage();
  Object.assign(player.live, { time: 0, paused: false });
  player.calls = [];
  sent = [];
  connects = [];
  shim.handle('plugin:websocket|connect', ({ url, onMessage: cb }) => {
    connects.push(String(url));
    onMessage = Number(cb);
    return 300;
  });
  shim.handle('plugin:websocket|send', ({ message }) => void sent.push(message));
  for (const level of ['log', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const tr = (title: string) => ({ title });
const ep = (number: number, ...trs: string[]): PlayerEpisode => ({ anime_id: 7, number, translations: trs.map((t) => ({ translation: tr(t) })) });
const episodes = [ep(1, 'Студия А', 'Студия Б'), ep(2, 'Студия А', 'Студия Б')];

async function open({ user = 'sakura', hubId }: { user?: string; hubId?: string } = {}) {
  const r = renderWithStore(<WatchTogetherPage wsRef={{ current: null }} />);
  act(() => {
    r.store.dispatch(setPageProps(hubId === undefined ? { id: 7 } : { id: 7, hubId }));
    r.store.dispatch(setCurrentAnime({ id: 7, titles: { russian: 'Тайтл' } }));
    r.store.dispatch(setCurrentEpisodes(episodes));
    r.store.dispatch(setCurrentEpisode(episodes[0]));
    r.store.dispatch(setCurrentTranslation(tr('Студия А')));
    r.store.dispatch(setUserInfo({ username: user }));
  });
  await act(() => vi.advanceTimersByTimeAsync(0));
  return r;
}
const deliver = (key: string, value: unknown) => act(() => shim.deliver(onMessage, { type: 'Text', data: JSON.stringify({ key, value }) }));
const hubInfo = (owner: string, ownerData: Record<string, unknown> = {}) =>
  deliver('hub_info', {
    owner,
    users: [
      { username: 'demo', watch_data: { time: 10, is_paused: false, episode: 1, translation: 'Студия А', ...ownerData } },
      { username: 'sakura', watch_data: { time: 10, is_paused: true, episode: 1, translation: 'Студия А' } },
    ],
  });
const frames = () => sent.map((m) => JSON.parse((m as { data: string }).data));
const bottomRow = () => document.querySelector('.bottom_row')?.textContent;
const input = () => document.querySelector('.wt_chat_new_message input') as HTMLInputElement;

describe('WatchTogetherPage', () => {
  it('starts a new hub on a random key, another one in the same millisecond, and joins a given one unchanged', async () => {
    const a = await open();
    a.unmount();
    const b = await open({ hubId: '' });
    b.unmount();
    await open({ hubId: '3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94' });
    const keys = connects.map((c) => c.split('subs=hub_')[1]);
    for (const k of keys.slice(0, 2)) expect(k).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(keys[0]).not.toBe(keys[1]);
    expect(keys[2]).toBe('3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94');
  });

  it('under StrictMode the effect run twice still leaves one live connection on the same hub', async () => {
    const common = { ...initialCommonState.common, userInfo: { username: 'sakura' }, pageProps: { id: 7, hubId: 'k' } };
    renderWithStore(
      <StrictMode>
        <WatchTogetherPage wsRef={{ current: null }} />
      </StrictMode>,
      { common: { common } },
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(connects).toEqual(Array(2).fill('ws://127.0.0.1:18101/ws3/connect?subs=hub_k'));
    expect(sent).toEqual([{ type: 'Close', data: { code: 1000, reason: 'Disconnected by client' } }]);
    hubInfo('demo');
    expect(bottomRow()).toBe('supervisor_accountПлеером управляет demo');
  });

  it('shows the owner row to followers, "..." until the first state, and the player row to the owner', async () => {
    const { store } = await open({ user: 'demo' });
    expect(bottomRow()).toBe('supervisor_accountПлеером управляет ...');
    hubInfo('sakura');
    expect(bottomRow()).toBe('supervisor_accountПлеером управляет sakura');
    player.calls = [];
    hubInfo('demo', { time: 500, is_paused: true });
    expect(bottomRow()).toBe('Сезоны и серии');
    // The owner is never moved by its own hub state.
    expect(player.calls).toEqual([]);
    expect(store.getState().common.common.currentEpisode).toBe(episodes[0]);
  });

  it('a follower takes the owner position, pause, episode and translation as they are when the state comes', async () => {
    const { store } = await open();
    Object.assign(player.live, { time: 10, paused: true });
    hubInfo('demo', { time: 14 });
    expect(player.calls).toEqual([['seek', 14], ['play']]);
    player.calls = [];
    player.live.paused = false;
    // The list the page holds now, not the one it held when the socket opened.
    const later = [ep(1, 'Студия А'), ep(2, 'Студия Б')];
    act(() => void store.dispatch(setCurrentEpisodes(later)));
    hubInfo('demo', { time: 12, episode: 2, translation: 'Студия Б' });
    const c = store.getState().common.common;
    expect([c.currentEpisode, c.currentTranslation]).toEqual([later[1], tr('Студия Б')]);
    expect(player.calls).toEqual([]);
  });

  it('reports its state every second once the position is above 0', async () => {
    await open();
    await act(() => vi.advanceTimersByTimeAsync(STATE_PERIOD_MS));
    expect(frames()).toEqual([]);
    Object.assign(player.live, { time: 61.6, paused: true });
    await act(() => vi.advanceTimersByTimeAsync(STATE_PERIOD_MS * 2));
    expect(frames()).toEqual(
      Array(2).fill({
        key: 'send_my_data',
        value: { key: connects[0].split('subs=hub_')[1], watch_data: { is_paused: true, time: 62, episode: 1, anime_id: 7, translation: 'Студия А' } },
      }),
    );
  });

  it('sends the trimmed chat line, keeps a blank one, and shows lines only as the hub sends them', async () => {
    await open({ hubId: 'k' });
    fireEvent.change(input(), { target: { value: '   ' } });
    fireEvent.keyUp(input(), { key: 'Enter' });
    expect(input().value).toBe('   ');
    fireEvent.change(input(), { target: { value: '  привет  ' } });
    fireEvent.keyUp(input(), { key: 'ENTER' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(frames()).toEqual([{ key: 'send_chat_message', value: { hub_key: 'k', text: 'привет' } }]);
    expect(input().value).toBe('');
    expect(document.querySelectorAll('.wt_chat_message')).toHaveLength(0);

    deliver('hub_message', { ID: 1, user_name: 'sakura', text: 'привет' });
    deliver('hub_message', { ID: 2, user_name: 'demo', text: 'хай' });
    deliver('hub_message', { ID: 1, user_name: 'sakura', text: 'привет!' });
    const lines = [...document.querySelectorAll('.wt_chat_message')].map((l) => l.textContent);
    expect(lines).toEqual(['demoхай', 'sakuraпривет!']);
    expect(document.querySelector('.wt_chat_messages')!.scrollTop).toBe(9999);
  });

  it('lists the members with the owner marked, and copies the invitation', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await open();
    fireEvent.click(screen.getByText('Участники'));
    expect(screen.getByText('Участники').className).toBe('wt_tabs_tab active');
    expect([...document.querySelectorAll('.members > *')].map((e) => e.textContent)).toEqual(['Скопировать приглашение']);
    hubInfo('demo', { time: 3725, is_paused: true });
    const cards = [...document.querySelectorAll('.wt_members_member')].map((e) => e.textContent);
    expect(cards).toEqual(['Создательdemo 01:02:051 эп, Студия А, на паузе', 'sakura 00:101 эп, Студия А, на паузе']);
    fireEvent.click(screen.getByText('Скопировать приглашение'));
    expect(writeText).toHaveBeenCalledWith(`https://127.0.0.1:18108/watch_together/7?hub=${connects[0].split('subs=hub_')[1]}`);
    // A member that has not reported yet shows no made-up values.
    deliver('hub_info', { owner: 'demo', users: [{ username: 'kenji' }] });
    expect(document.querySelector('.wt_members_member')!.textContent).toBe('kenji 00:00 эп, ');
  });

  it.each([
    ['cannot be started', () => { throw new Error('no clipboard'); }],
    ['is refused', () => Promise.reject(new Error('denied'))],
  ])('a copy that %s shows the error alert', async (_, writeText) => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    await open();
    fireEvent.click(screen.getByText('Участники'));
    fireEvent.click(screen.getByText('Скопировать приглашение'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(alert).toHaveBeenCalledWith(COPY_FAILED);
  });

  it('leaving the page closes the hub socket and drops a pending reconnection', async () => {
    const { unmount } = await open();
    act(() => shim.deliver(onMessage, 'IO error: reset'));
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(connects).toHaveLength(1);
  });
});
