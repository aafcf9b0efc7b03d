import { act, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialCommonState, selectCurrentPage, setPage } from '../core/commonSlice';
import { renderWithStore } from '../test/render';
import { clearWebStorage, freshShell } from '../test/shell';
import { AppRoot } from './AppRoot';

beforeEach(() => {
  freshShell();
  clearWebStorage();
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const user = { id: 'u-1', username: 'Юзер 1', level: 7 };
const signedIn = { common: { common: { ...initialCommonState.common, userInfo: user } } };

describe('LoadingPage', () => {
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
