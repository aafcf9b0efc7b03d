import { act, fireEvent, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { BridgeShim } from '../core/bridgeShim';
import { initialCommonState, selectCurrentPage, setPage } from '../core/commonSlice';
import { fakeApi } from '../test/fakeApi';
import { renderWithStore } from '../test/render';
import { clearWebStorage, commandsOf, freshShell } from '../test/shell';
import { AppRoot } from './AppRoot';
import { opensDevTools } from './DevToolsBlocker';

let shim: BridgeShim;
let api: ReturnType<typeof fakeApi>;
const fetchMock = vi.fn();
beforeEach(() => {
  shim = freshShell();
  clearWebStorage();
  api = fakeApi({ '* *': () => ({}) });
  fetchMock.mockReset().mockRejectedValue(new TypeError('offline'));
  vi.stubGlobal('fetch', fetchMock);
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The session's pages are compiled on their first import, which on a busy machine takes
// longer than a test's own limit: they are compiled here, once, so the tests time only
// what the pages do.
beforeAll(() => import('./sessionPages'), 120_000);

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe('AppRoot start-up', () => {
  it('without a refresh token: the sign-in screen, and neither users/me nor the connection info', async () => {
    renderWithStore(<AppRoot />);
    await flush();
    expect(document.querySelector('.auth_container')).not.toBeNull();
    expect([api.urls(), fetchMock.mock.calls.length]).toEqual([[], 0]);
    expect(commandsOf(shim)).toContain('read_json');
    const subscribed = shim.calls.filter((c) => c.cmd === 'plugin:event|listen').map((c) => c.args.event);
    expect(subscribed.sort()).toEqual(['deep-link', 'deep-link://new-url']);
    expect(commandsOf(shim)).not.toContain('plugin:websocket|connect');
  });

  it('suppresses the context menu', () => {
    renderWithStore(<AppRoot />);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(fireEvent.keyDown(document.body, { key: 'F12' })).toBe(false);
    expect(fireEvent.keyDown(document.body, { key: 'a' })).toBe(true);
  });
});

describe('AppRoot during an update', () => {
  it('the update screen replaces everything below the title bar, whose buttons still work', async () => {
    shim.handle('plugin:updater|check', () => ({ rid: 1, available: true, currentVersion: '1.0.0', version: '1.0.1' }));
    shim.handle('plugin:updater|download_and_install', () => new Promise(() => {}));
    renderWithStore(<AppRoot />);
    expect(document.querySelector('.auth_container_2')).not.toBeNull();  // the sign-in screen at first
    await flush();
    expect(document.querySelector('.update_container_2')).not.toBeNull();
    expect(document.querySelector('.auth_container_2')).toBeNull();
    // The context-menu blocker went with the wrapped content.
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(false);
    fireEvent.click([...document.querySelectorAll('.titlebar-button')].find((b) => b.textContent === 'minimize')!);
    await flush();
    expect(commandsOf(shim)).toContain('plugin:window|minimize');
  });
});

describe('opensDevTools', () => {
  it.each([
    [{ key: 'F12' }, true],
    [{ key: 'I', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'j', metaKey: true, shiftKey: true }, true],
    [{ key: 'C', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'u', ctrlKey: true }, true],
    [{ key: 'c', ctrlKey: true }, false],
    [{ key: 'i', shiftKey: true }, false],
    [{ key: 'u' }, false],
  ])('%j → %s', (keys, blocked) =>
    expect(opensDevTools({ ctrlKey: false, metaKey: false, shiftKey: false, ...keys })).toBe(blocked),
  );
});

const user = { id: 'u-1', username: 'Юзер 1', level: 7 };
const signedIn = { common: { common: { ...initialCommonState.common, userInfo: user } } };

describe('the page frame', () => {
  it('enters the target read when it appeared, after 500 ms', async () => {
    vi.useFakeTimers();
    const { store } = renderWithStore(<AppRoot />, signedIn);
    act(() => void store.dispatch(setPage({ page: 'search' })));
    expect(document.querySelector('.loader')).not.toBeNull();
    act(() => void store.dispatch(setPage({ page: 'friends' })));
    act(() => void vi.advanceTimersByTime(499));
    expect(selectCurrentPage(store.getState())).toBe('loading');
    act(() => void vi.advanceTimersByTime(1));
    expect(selectCurrentPage(store.getState())).toBe('search');
    // The page's own chunk arrives, and with it the page in place of any spinner.
    vi.useRealTimers();
    await waitFor(() => expect(document.querySelector('.search_input')).not.toBeNull(), { timeout: 5000 });
    expect(document.querySelector('.loader')).toBeNull();
  });
});

describe('readying the media', () => {
  it('asks the web view when a page that can play is on its way, not at start or on other pages', () => {
    const prepare = vi.fn();
    vi.stubGlobal('__MORVALE_PREPARE_MEDIA__', prepare);
    const { store } = renderWithStore(<AppRoot />, signedIn);
    for (const page of ['search', 'friends', 'settings'] as const) act(() => void store.dispatch(setPage({ page })));
    expect(prepare).not.toHaveBeenCalled();
    act(() => void store.dispatch(setPage({ page: 'anime' })));
    expect(prepare).toHaveBeenCalled();
  });

  it('not on the sign-in screen, whatever page is set', () => {
    const prepare = vi.fn();
    vi.stubGlobal('__MORVALE_PREPARE_MEDIA__', prepare);
    const { store } = renderWithStore(<AppRoot />);
    act(() => void store.dispatch(setPage({ page: 'anime' })));
    expect(prepare).not.toHaveBeenCalled();
  });
});

describe('AppRoot', () => {
  it.each([
    ['player', false],
    ['watch-together', false],
    ['loading', true],
    ['index', true],
  ] as const)('side bar on %s: %s', (page, shown) => {
    renderWithStore(<AppRoot />, { common: { common: { ...signedIn.common.common, currentPage: page } } });
    expect(document.querySelector('.navigation') !== null).toBe(shown);
  });

  it('hides the title bar in full screen and shows no pages without a user', () => {
    renderWithStore(<AppRoot />, { common: { common: { ...initialCommonState.common, fullscreen: true } } });
    expect(document.querySelector('.titlebar')).toBeNull();
    expect(document.querySelector('.page')).toBeNull();
  });
});
