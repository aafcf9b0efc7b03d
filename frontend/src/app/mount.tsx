import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider as StoreProvider } from 'react-redux';

import { linkTextFont } from '../core/fonts';
import { AppRoot } from './AppRoot';
import { appStore } from '../core/store';

linkTextFont();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <StoreProvider store={appStore}>
      <AppRoot />
    </StoreProvider>
  </StrictMode>,
);
