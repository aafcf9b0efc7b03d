// Links of the mrvl scheme that reach the running application: sign-in, profiles, titles.
// The link text is never logged: sign-in links carry tokens.
import type { ThunkAction, UnknownAction } from '@reduxjs/toolkit';

import { type CommonState, selectUserInfo, setPage, setPageProps } from './commonSlice';
import { storeSignIn } from './persistence/tokens';

export type DeepLinkAction =
  | { kind: 'signIn'; access: string; refresh: string }
  | { kind: 'profile'; username: string }
  | { kind: 'anime'; id: number }
  | { kind: 'none' };

const linkText = (payload: unknown): string => {
  if (Array.isArray(payload)) return payload.length ? String(payload[0]) : '';
  return typeof payload === 'string' ? payload : '';
};

/** What a link asks for. The first word found in the whole text decides. */
export function parseDeepLink(payload: unknown): DeepLinkAction {
  const text = linkText(payload);
  let query: URLSearchParams;
  try {
    query = new URL(text).searchParams;
  } catch {
    return { kind: 'none' };
  }
  if (text.includes('auth')) {
    const access = query.get('access') ?? '';
    const refresh = query.get('refresh') ?? '';
    return access && refresh ? { kind: 'signIn', access, refresh } : { kind: 'none' };
  }
  if (text.includes('profile')) return { kind: 'profile', username: query.get('username') ?? '' };
  if (text.includes('anime')) {
    const id = Number(query.get('id') ?? 0);
    return { kind: 'anime', id: Number.isFinite(id) ? id : 0 };
  }
  return { kind: 'none' };
}

type Thunk = ThunkAction<void, { common: CommonState }, unknown, UnknownAction>;

/**
 * Acts on a link. A sign-in link counts only while nobody is signed in, so a link can
 * never switch a signed-in user to another account.
 */
export const handleDeepLink =
  (payload: unknown, getUserInfo: () => unknown): Thunk =>
  (dispatch, getState) => {
    const action = parseDeepLink(payload);
    switch (action.kind) {
      case 'signIn':
        if (selectUserInfo(getState())) return;
        storeSignIn(action.access, action.refresh);
        getUserInfo();
        return;
      case 'profile':
        dispatch(setPageProps({ username: action.username }));
        dispatch(setPage({ page: 'profile' }));
        return;
      case 'anime':
        dispatch(setPageProps({ id: action.id }));
        dispatch(setPage({ page: 'anime' }));
        return;
    }
  };
