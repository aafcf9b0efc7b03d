// A failed request carries the bearer token in its configuration; whatever the pages log
// about the failure must not.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import type { ReactElement } from 'react';
import { inspect } from 'node:util';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { HomePage, SearchPage, TitlePage } from '../catalogue';
import { failure, fakeApi, title } from '../test/fakeApi';
import { resetApiHost } from '../core/apiClient';
import { initialCommonState, type CommonState } from '../core/commonSlice';
import { storeSignIn } from '../core/persistence/tokens';
import { FolderEditor, LibraryPage } from '../library';
import { IframePlayerPage } from '../player';
import { FriendsPage, ProfilePage } from '../social';
import { EXAMPLE_LINK, JoinWatchPage } from '../together';
import { renderWithStore } from '../test/render';
import { clearWebStorage, freshShell } from '../test/shell';

const ACCESS = 'access-7f3a9c1e5b';
const REFRESH = 'refresh-2d8e4b6a0c';

const levels = ['log', 'info', 'warn', 'error', 'debug'] as const;
let spies: ReturnType<typeof vi.spyOn>[] = [];

// Every request fails as the service refuses it; the answer carries a message of its own.
const refusing = () => failure(401, { message: 'нет доступа' }, 'Request failed with status code 401');

beforeEach(() => {
  freshShell();
  clearWebStorage();
  resetApiHost();
  storeSignIn(ACCESS, REFRESH);
  fakeApi({ '* *': refusing });
  spies = levels.map((l) => vi.spyOn(console, l).mockImplementation(() => {}));
});
afterEach(() => vi.useRealTimers());

const logged = () => spies.flatMap((s) => s.mock.calls.map((args: unknown[]) => args.map((a: unknown) => inspect(a, { depth: Infinity })).join(' ')));
const loggedFailure = () => logged().some((line) => line.includes('401'));

const state = (common: Partial<CommonState['common']>) => ({ common: { ...initialCommonState, common: { ...initialCommonState.common, ...common } } });
const me = { id: 'id-me', username: 'demo' };

const pages: [string, () => ReactElement, Partial<CommonState['common']>, (() => void | Promise<void>)?][] = [
  ['home', () => <HomePage />, {}],
  [
    'search',
    () => <SearchPage />,
    {},
    async () => {
      fireEvent.change(document.querySelector('input')!, { target: { value: 'наруто' } });
    },
  ],
  ['title', () => <TitlePage />, { pageProps: { id: 55701 } }],
  ['library', () => <LibraryPage />, {}],
  ['folder editor', () => <FolderEditor title="Моё" />, {}, () => void fireEvent.click(screen.getByText('Очистить папку'))],
  ['friends', () => <FriendsPage />, { userInfo: me }],
  ['profile', () => <ProfilePage />, { userInfo: me, pageProps: { username: 'sakura' } }],
  ['iframe player', () => <IframePlayerPage />, { currentAnime: title(55701) }],
  [
    'join page',
    () => <JoinWatchPage />,
    {},
    () => {
      fireEvent.change(screen.getByPlaceholderText(EXAMPLE_LINK), { target: { value: 'https://x/watch_together/55701?hub=k' } });
      fireEvent.click(screen.getByText('Войти'));
    },
  ],
];

describe('no token reaches the console when a request fails', () => {
  it.each(pages)('%s page', async (_, page, common, act_) => {
    vi.spyOn(window, 'alert').mockImplementation(() => {});
    renderWithStore(page(), state(common));
    if (act_) await act(async () => act_());
    await waitFor(() => expect(loggedFailure()).toBe(true), { timeout: 3000 });
    for (const line of logged()) {
      expect(line).not.toContain(ACCESS);
      expect(line).not.toContain(REFRESH);
    }
  });
});
