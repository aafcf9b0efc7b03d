// Mounts the settings page and the snake game with the real store, for browser tests
// against the fake service. The test sets window.__catalogueTest.
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import '../../../frontend/src/core/styles/global.css';
import { appStore } from '../../../frontend/src/app/store';
import { useAppSelector } from '../../../frontend/src/app/hooks';
import * as slice from '../../../frontend/src/core/commonSlice';
import { SettingsPage } from '../../../frontend/src/settings';
import { SnakeGame } from '../../../frontend/src/snake';

declare global {
  interface Window {
    __catalogueTest?: { page?: slice.PageName; internetInfo?: Record<string, unknown> };
    __store: typeof appStore;
    __slice: typeof slice;
  }
}

function Root() {
  const page = useAppSelector(slice.selectCurrentPage);
  return (
    <div className="page">
      {page === 'settings' && <SettingsPage />}
      {page === 'snake' && <SnakeGame />}
    </div>
  );
}

const setup = window.__catalogueTest ?? {};
if (setup.internetInfo) appStore.dispatch(slice.setInternetInfo(setup.internetInfo));
appStore.dispatch(slice.setPage2({ page: setup.page ?? 'settings' }));
window.__store = appStore;
window.__slice = slice;

createRoot(document.getElementById('root')!).render(
  <Provider store={appStore}>
    <Root />
  </Provider>,
);
