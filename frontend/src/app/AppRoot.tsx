// The top of the tree: chrome around either the sign-in screen or the side bar and the
// current page; and the start-up work (storage restore, user, deep links, events socket).
import { Suspense, useCallback, useEffect, useRef, useState } from 'react';

import { loadApiClient } from '../core/apiAccess';
import { AuthScreen } from '../core/auth/AuthScreen';
import { listen, prepareMedia, type ShellEvent } from '../core/bridge';
import { Navigation, PageSpinner, TitleBar } from '../core/chrome';
import { selectCurrentPage, selectCurrentPageLoading, selectFullscreen, selectUserInfo } from '../core/commonSlice';
import { handleDeepLink } from '../core/deepLink';
import { createEventsSocket, type SocketRef } from '../core/eventsSocket';
import { errorText } from '../core/persistence/jsonFile';
import { restoreLocalStorage } from '../core/persistence/localMirror';
import { getRefreshToken } from '../core/persistence/tokens';
import { getUserInfo } from '../core/session';
import { UpdateScreen } from '../core/update';
import { DownloadManager } from '../downloads/DownloadManager';
import { DevToolsBlocker } from './DevToolsBlocker';
import { useAppDispatch, useAppSelector } from '../core/hooks';
import { NO_SIDE_BAR, PLAYS_FROM, pageTable, preloadPage } from './pages';

export const DEEP_LINK_EVENTS = ['deep-link://new-url', 'deep-link'] as const;

export function AppRoot() {
  const dispatch = useAppDispatch();
  const fullscreen = useAppSelector(selectFullscreen);
  const user = useAppSelector(selectUserInfo);
  const currentPage = useAppSelector(selectCurrentPage);
  const nextPage = useAppSelector(selectCurrentPageLoading).page;
  const wsRef = useRef<SocketRef['current']>(null);
  const [events] = useState(() => createEventsSocket(wsRef));
  const socketOpened = useRef(false);
  const loadUser = useCallback(() => dispatch(getUserInfo()), [dispatch]);

  // The REST client's chunk follows the first frame, long before the sign-in form is
  // there to be used; a hidden page draws no frames, hence the timer.
  useEffect(() => {
    const load = () => void loadApiClient().catch(() => {});
    const frame = requestAnimationFrame(() => setTimeout(load, 0));
    const timer = setTimeout(load, 500);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);

  useEffect(() => {
    restoreLocalStorage().catch((e) => console.error('Ошибка восстановления localStorage:', errorText(e)));
  }, []);

  useEffect(() => {
    if (!user && getRefreshToken()) void loadUser();
  }, [user, loadUser]);

  useEffect(() => {
    // Only links that arrive while the page runs; the text is never logged.
    const onLink = (e: ShellEvent<unknown>) => dispatch(handleDeepLink(e.payload, loadUser));
    const subscriptions = DEEP_LINK_EVENTS.map((name) => listen(name, onLink));
    return () => {
      for (const s of subscriptions) s.then((unlisten) => unlisten(), () => {});
    };
  }, [dispatch, loadUser]);

  useEffect(() => {
    if (user && !socketOpened.current) {
      socketOpened.current = true;
      void events.connect();
    } else if (!user && socketOpened.current) {
      // Signed out: the next user's socket must carry the next user's token.
      socketOpened.current = false;
      events.stop();
    }
  }, [user, events]);

  // Signed out, nothing but the sign-in screen may compete with its first frame. The media
  // framework waits for a page that can play, and then gets the page transition's time.
  useEffect(() => {
    if (!user) return;
    preloadPage(nextPage);
    if (PLAYS_FROM.has(nextPage)) prepareMedia();
  }, [user, nextPage]);

  const Page = pageTable[currentPage];
  return (
    <>
      {!fullscreen && <TitleBar />}
      <UpdateScreen>
        <DevToolsBlocker />
        <DownloadManager />
        {user ? (
          // Another account's pages start afresh: nothing they hold carries over.
          <div className="page" key={user.id ?? ''}>
            {!NO_SIDE_BAR.has(currentPage) && <Navigation />}
            <Suspense fallback={<PageSpinner />}>{Page && <Page wsRef={wsRef} />}</Suspense>
          </div>
        ) : (
          <AuthScreen getUserInfo={loadUser} />
        )}
      </UpdateScreen>
    </>
  );
}
