import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithStore } from '../../test/render';
import { clearWebStorage, commandsOf, freshShell } from '../../test/shell';
import { initialCommonState, selectCurrentPage, selectCurrentPageLoading, selectPageProps, selectUserInfo } from '../commonSlice';
import { addDownloadTask, initialVideosState, removeTask, updateTaskStat } from '../videosSlice';
import { getAccessToken, getRefreshToken, storeSignIn } from '../persistence/tokens';
import { avatarBackground, DownloadsIndicator, LoadingPage, Navigation, TitleBar } from '.';
import type { BridgeShim } from '../bridgeShim';

let shim: BridgeShim;
beforeEach(() => {
  shim = freshShell();
  clearWebStorage();
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const user = { id: 'u-1', username: 'Юзер 1', level: 7 };
const signedIn = { common: { common: { ...initialCommonState.common, userInfo: user } } };
const button = (icon: string) => screen.getByText(icon).closest('button')!;

describe('TitleBar', () => {
  it('is the drag region and its window buttons call the window commands', async () => {
    const { container } = renderWithStore(<TitleBar />);
    expect(container.firstElementChild).toHaveAttribute('data-shell-drag-region');
    for (const icon of ['minimize', 'stop', 'close']) fireEvent.click(button(icon));
    await Promise.resolve();
    expect(commandsOf(shim)).toEqual(['plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close']);
  });

  it('swallows failing window calls', async () => {
    const unhandled: unknown[] = [];
    const note = (reason: unknown) => void unhandled.push(reason);
    process.on('unhandledRejection', note);
    try {
      for (const cmd of ['minimize', 'toggle_maximize', 'close']) shim.handle(`plugin:window|${cmd}`, () => Promise.reject('denied'));
      renderWithStore(<TitleBar />);
      for (const icon of ['minimize', 'stop', 'close', 'close']) fireEvent.click(button(icon));
      // Unhandled rejections are reported once the current task has ended.
      await new Promise((r) => setTimeout(r, 0));
      expect(unhandled).toEqual([]);
      expect(commandsOf(shim)).toEqual(['plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close', 'plugin:window|close']);
    } finally {
      process.off('unhandledRejection', note);
    }
  });

  it('home clears the props and starts the change to index', () => {
    const { store } = renderWithStore(<TitleBar />);
    fireEvent.click(button('home'));
    expect(selectCurrentPageLoading(store.getState())).toEqual({ page: 'index' });
    expect(selectPageProps(store.getState())).toBeUndefined();
  });
});

describe('DownloadsIndicator', () => {
  const task = (title: string) => ({ title, src: 's', anime_id: 1, fragsDone: 0, fragsAll: 999 });

  it('counts unfinished tasks, opens the downloads tab, and goes with the last one', () => {
    const { store, container } = renderWithStore(<DownloadsIndicator />, {
      videos: { videos: { ...initialVideosState.videos, downloadTasks: [task('a'), task('b')] } },
    });
    expect(screen.getByText('Скачивание 2 серий...')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button'));
    expect(selectPageProps(store.getState())).toEqual({ tab: 'downloads' });
    expect(selectCurrentPageLoading(store.getState())).toEqual({ page: 'my' });

    act(() => void store.dispatch(updateTaskStat({ title: 'a', done: 5, all: 5 })));
    expect(screen.getByText('Скачивание 1 серии...')).toBeInTheDocument();
    act(() => void store.dispatch(removeTask({ title: 'b' })));
    expect(container).toBeEmptyDOMElement();
    act(() => void store.dispatch(addDownloadTask(task('c'))));
    expect(screen.getByText('Скачивание 1 серии...')).toBeInTheDocument();
  });
});

describe('Navigation', () => {
  it('marks the current page, and page buttons keep the props', () => {
    const { store } = renderWithStore(<Navigation />, signedIn);
    expect(screen.getByText('Главная').closest('button')).toHaveClass('active');
    expect(screen.getByText('Поиск').closest('button')).not.toHaveClass('active');
    fireEvent.click(screen.getByText('Друзья'));
    expect(selectCurrentPageLoading(store.getState())).toEqual({ page: 'friends' });
    expect(selectPageProps(store.getState())).toEqual({});
  });

  it('shows labels and the user block only under the pointer', () => {
    const { container } = renderWithStore(<Navigation />, signedIn);
    const label = screen.getByText('Поиск');
    expect(label).not.toHaveClass('hover');
    fireEvent.mouseEnter(container.firstElementChild!);
    expect(label).toHaveClass('hover');
    expect(screen.getByText('7 уровень').parentElement).toHaveClass('hover');
  });

  it('opens the own profile from the block and settings from its button', () => {
    const { store } = renderWithStore(<Navigation />, signedIn);
    fireEvent.click(screen.getByText('Юзер 1'));
    expect(selectCurrentPageLoading(store.getState())).toEqual({ page: 'profile' });
    fireEvent.click(button('settings'));
    expect(selectCurrentPageLoading(store.getState())).toEqual({ page: 'settings' });
    expect(selectPageProps(store.getState())).toEqual({ username: 'Юзер 1' });
  });

  it('signs out: tokens cleared, user gone, page kept', () => {
    storeSignIn('acc', 'ref');
    const { store } = renderWithStore(<Navigation />, {
      common: { common: { ...signedIn.common.common, currentPage: 'friends', pageProps: { tab: 'requests' } } },
    });
    fireEvent.click(button('logout'));
    expect(selectUserInfo(store.getState())).toBeUndefined();
    expect([getAccessToken(), getRefreshToken()]).toEqual([null, null]);
    expect(selectCurrentPage(store.getState())).toBe('friends');
    expect(selectPageProps(store.getState())).toEqual({ tab: 'requests' });
  });

  it.each([
    ['plain', 'plain'],
    ['with space/slash"quote', 'with%20space%2Fslash%22quote'],
  ])('avatar address of %j keeps the name one segment', (name, segment) => {
    expect(avatarBackground(name)).toBe(`url("http://127.0.0.1:18104/media/user/${segment}/60")`);
  });
});

describe('LoadingPage', () => {
  it('cancels its timer when removed', () => {
    vi.useFakeTimers();
    const { store, unmount } = renderWithStore(<LoadingPage />);
    unmount();
    act(() => void vi.advanceTimersByTime(1000));
    expect(selectCurrentPage(store.getState())).toBe('index');
    expect(store.getState().common.common.pagesHistory).toEqual([]);
  });
});
