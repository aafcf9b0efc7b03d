// Mounts the catalogue pages with the real store, so browser tests can drive them before
// (and independently of) the application root. The test sets window.__catalogueTest.
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import '../../../frontend/src/core/styles/global.css';
import { appStore } from '../../../frontend/src/app/store';
import { useAppSelector } from '../../../frontend/src/app/hooks';
import { LoadingPage } from '../../../frontend/src/core/chrome';
import * as slice from '../../../frontend/src/core/commonSlice';
import { HomePage, SearchPage, TitlePage } from '../../../frontend/src/catalogue';
import { darkenColor, isTitleBlocked } from '../../../frontend/src/catalogue/region';
import { LibraryPage } from '../../../frontend/src/library';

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
    __catalogue: { darkenColor: typeof darkenColor; isTitleBlocked: typeof isTitleBlocked };
  }
}

function Root() {
  const page = useAppSelector(slice.selectCurrentPage);
  return (
    <div className="page">
      {page === 'loading' && <LoadingPage />}
      {page === 'index' && <HomePage />}
      {page === 'search' && <SearchPage />}
      {page === 'anime' && <TitlePage />}
      {page === 'my' && <LibraryPage />}
      {!['loading', 'index', 'search', 'anime', 'my'].includes(page) && <div className="page-area" data-page={page} />}
    </div>
  );
}

const setup = window.__catalogueTest ?? {};
if (setup.internetInfo) appStore.dispatch(slice.setInternetInfo(setup.internetInfo));
if (setup.pageProps) appStore.dispatch(slice.setPageProps(setup.pageProps));
if (setup.page) appStore.dispatch(slice.setPage2({ page: setup.page }));
window.__store = appStore;
window.__slice = slice;
window.__catalogue = { darkenColor, isTitleBlocked };

createRoot(document.getElementById('root')!).render(
  <Provider store={appStore}>
    <Root />
  </Provider>,
);
