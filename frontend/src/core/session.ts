// The signed-in user and the connection info, loaded by the root at start and after
// every sign-in; and sign-out.
import type { ThunkAction, UnknownAction } from '@reduxjs/toolkit';

import { loadApiClient } from './apiAccess';
import { apiHosts } from './apiHosts';
import { type CommonState, selectUserInfo, setInternetInfo, setUserInfo } from './commonSlice';
import { clearAccountCaches, USER_FILE } from './persistence/accountCaches';
import { errorText, loadJsonFile, replaceJsonFile } from './persistence/jsonFile';
import { clearTokens, getRefreshToken } from './persistence/tokens';
import type { UserRecord } from './records';
import { isRequestError, logRequestError } from './requestError';

type Thunk<R = void> = ThunkAction<R, { common: CommonState }, unknown, UnknownAction>;

export { USER_FILE };

// Bumped by every load and by sign-out: a users/me answer that arrives after either
// belongs to an earlier session and is dropped.
let generation = 0;

/** Clears the three tokens, the user and what the account cached on this computer. */
export const signOut = (): Thunk => (dispatch) => {
  generation++;
  clearTokens();
  void clearAccountCaches();
  dispatch(setUserInfo(undefined));
};

export const getUserInfo =
  (): Thunk<Promise<void>> =>
  async (dispatch, getState) => {
    const mine = ++generation;
    // The client's chunk comes while the cached user is read.
    const client = loadApiClient().catch((e: unknown) => {
      logRequestError(e, 'Ошибка загрузки пользователя:');
      return null;
    });
    if (!selectUserInfo(getState())) {
      try {
        const cached = await loadJsonFile<UserRecord>(USER_FILE, 'object');
        if (mine === generation) dispatch(setUserInfo(cached));
      } catch {
        // No cached user: the sign-in screen stays until users/me answers.
      }
    }
    if (mine !== generation) return;
    const api = await client;
    if (mine !== generation) return;
    api?.apiClient.get<UserRecord>('users/me').then(
      (res) => {
        // Signed out meanwhile (side bar or a newer load): the answer is stale.
        if (mine !== generation || !getRefreshToken()) return;
        // Another account signed in over this one: nothing of the former may show.
        const before = selectUserInfo(getState());
        if (before?.id !== undefined && res.data?.id !== undefined && before.id !== res.data.id) void clearAccountCaches();
        dispatch(setUserInfo(res.data));
        void replaceJsonFile(USER_FILE, res.data);
      },
      (e) => {
        const status = isRequestError(e) ? e.response?.status : undefined;
        logRequestError(e, 'Ошибка загрузки пользователя:');
        if (status === 403 && mine === generation) dispatch(signOut());
      },
    );
    void dispatch(loadConnectionInfo());
  };

/** GET <main host>/i with the page's own fetch: no client tag, no token, no failover. */
export const loadConnectionInfo =
  (): Thunk<Promise<void>> =>
  async (dispatch) => {
    let res: Response;
    let body: unknown;
    try {
      res = await fetch(`${apiHosts[0]}i`);
      if (!res.ok) {
        dispatch(setInternetInfo({ offline: true }));
        return;
      }
      body = await res.json();
    } catch (e) {
      // Unsent or unparsable: whatever was known stays.
      console.error('Ошибка получения данных подключения:', errorText(e));
      return;
    }
    dispatch(setInternetInfo(body === null ? { offline: true } : { ...(body as object), offline: false }));
  };
