// A page that hosts only the player pages over a store the browser tests drive, for
// running them against the fake service before the application root exists around them.
import { useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';

import '../../core/styles/global.css';
import { useAppSelector } from '../../core/hooks';
import { makeStore } from '../../core/store';
import * as common from '../../core/commonSlice';
import { openPage } from '../../core/navigation';
import type { TitleRecord } from '../../core/records';
import { hlsConfig } from '../engine';
import { IframePlayerPage, PlayerPage } from '../index';

const store = makeStore();
// The library's own log, kept in the page (the newest lines) for a test that fails to read:
// written to the console it would slow the very timing a flaky wait depends on.
const hlsLog: string[] = [];
const keep = (level: string) => (...parts: unknown[]) => {
  hlsLog.push(`${Math.round(performance.now())} ${level} ${parts.map(String).join(' ')}`);
  if (hlsLog.length > 200) hlsLog.shift();
};
hlsConfig.debug = { trace: keep('trace'), debug: keep('debug'), log: keep('log'), info: keep('info'), warn: keep('warn'), error: keep('error') };
const frames: string[] = [];
const wsRef = { current: { send: (text: string) => void frames.push(text) } };

declare global {
  interface Window {
    __bed: unknown;
  }
}

window.__bed = {
  store,
  frames,
  actions: common,
  /** Without a title, the page parameters name it, as a history row does before the titles arrive. */
  open(title: TitleRecord | null, props: Record<string, unknown> = {}) {
    store.dispatch(common.setCurrentAnime(title ?? undefined));
    store.dispatch(openPage('player', { id: title?.id, ...props }));
  },
  openKodik() {
    store.dispatch(openPage('player-kodik'));
  },
  leave() {
    store.dispatch(openPage('index'));
  },
  video: () => document.querySelector('video'),
  hlsLog,
};

function Root() {
  const page = useAppSelector(common.selectCurrentPage);
  const target = useAppSelector(common.selectCurrentPageLoading);
  // The page transition without its wait, so timings measure the player alone.
  useEffect(() => {
    if (page === 'loading') store.dispatch(common.setPage2(target));
  }, [page, target]);
  if (page === 'player') return <PlayerPage wsRef={wsRef} />;
  if (page === 'player-kodik') return <IframePlayerPage />;
  return <div className="bed-idle" data-page={page} />;
}

createRoot(document.getElementById('root')!).render(
  <Provider store={store}>
    <Root />
  </Provider>,
);
