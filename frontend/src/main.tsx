import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import './core/styles/global.css';
import { appStore } from './app/store';
import { TemporaryRoot } from './app/TemporaryRoot';
import { linkTextFont } from './core/fonts';
import { restoreLocalStorage } from './core/persistence/localMirror';
import { loadJsonFile } from './core/persistence/jsonFile';
import { setUserInfo } from './core/commonSlice';
import { getRefreshToken } from './core/persistence/tokens';
import type { UserRecord } from './core/records';

linkTextFont();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Provider store={appStore}>
      <TemporaryRoot />
    </Provider>
  </StrictMode>,
);

restoreLocalStorage().catch(() => {});
// Until sign-in exists, a stored session shows the cached user so the chrome can be seen.
if (getRefreshToken())
  loadJsonFile<UserRecord>('userinfo.json')
    .then((u) => appStore.dispatch(setUserInfo(u)))
    .catch(() => {});
