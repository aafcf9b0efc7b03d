import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider as StoreProvider } from 'react-redux';
import './core/styles/global.css';
import { AppRoot } from './app/AppRoot';
import { appStore } from './app/store';
import { linkTextFont } from './core/fonts';

linkTextFont();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <StoreProvider store={appStore}>
      <AppRoot />
    </StoreProvider>
  </StrictMode>,
);
