// What the browser tests' entry pages share: the real store set up as the test asks in
// window.__catalogueTest, the store and slice handed to the test, and the page mounted.
import type { ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import '../../frontend/src/core/styles/global.css';
import { appStore } from '../../frontend/src/core/store';
import * as slice from '../../frontend/src/core/commonSlice';

interface Setup {
  page?: slice.PageName;
  pageProps?: Record<string, unknown>;
  internetInfo?: Record<string, unknown>;
}

declare global {
  interface Window {
    __catalogueTest?: Setup;
    __store: typeof appStore;
    __slice: typeof slice;
  }
}

/** `defaultPage`: the page shown when the test names none (otherwise the store's own). */
export function mountEntry(root: ReactNode, defaultPage?: slice.PageName) {
  const setup = window.__catalogueTest ?? {};
  if (setup.internetInfo) appStore.dispatch(slice.setInternetInfo(setup.internetInfo));
  if (setup.pageProps) appStore.dispatch(slice.setPageProps(setup.pageProps));
  const page = setup.page ?? defaultPage;
  if (page) appStore.dispatch(slice.setPage2({ page }));
  window.__store = appStore;
  window.__slice = slice;

  createRoot(document.getElementById('root')!).render(<Provider store={appStore}>{root}</Provider>);
}
