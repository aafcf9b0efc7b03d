// The sign-in screen draws without the HTTP library; the REST client comes after the
// first frame, and signing in goes through it as before.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { renderWithStore } from '../test/render';
import { clearWebStorage, freshShell } from '../test/shell';

const httpLibraryLoaded = vi.fn();
vi.mock('axios', async (importOriginal) => {
  httpLibraryLoaded();
  return importOriginal();
});

beforeEach(() => {
  freshShell().osType = 'linux';
  clearWebStorage();
  vi.stubGlobal('fetch', vi.fn().mockRejectedValue(new TypeError('offline')));
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe('the first screen', () => {
  it('shows the sign-in form before the HTTP library loads, which follows by itself; a password sign-in then reaches the service', async () => {
    const { AppRoot } = await import('./AppRoot');
    renderWithStore(<AppRoot />);
    expect(screen.getByText('Войти')).toBeInTheDocument();
    expect(httpLibraryLoaded).not.toHaveBeenCalled();

    await waitFor(() => expect(httpLibraryLoaded).toHaveBeenCalled(), { timeout: 5000 });
    const { fakeApi } = await import('../test/fakeApi');
    const api = fakeApi({
      'POST app2/auth/login': () => ({ accessToken: 'a1', refreshToken: 'r1' }),
      'GET users/me': () => ({ id: 7, username: 'someone' }),
      '* *': () => ({}),
    });
    fireEvent.change(screen.getByPlaceholderText('Имя пользователя'), { target: { value: 'someone' } });
    fireEvent.change(screen.getByPlaceholderText('Пароль'), { target: { value: 'secret' } });
    await act(async () => fireEvent.click(screen.getByText('Войти')));
    await waitFor(() => expect(document.querySelector('.auth_container')).toBeNull());
    expect(api.seen.slice(0, 2)).toEqual([
      { method: 'POST', url: 'app2/auth/login', data: JSON.stringify({ username: 'someone', password: 'secret' }) },
      { method: 'GET', url: 'users/me', data: undefined },
    ]);
  });
});
