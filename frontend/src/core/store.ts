import { combineReducers, configureStore } from '@reduxjs/toolkit';
import { commonReducer } from './commonSlice';
import { videosReducer } from './videosSlice';

const rootReducer = combineReducers({ common: commonReducer, videos: videosReducer });
export type RootState = ReturnType<typeof rootReducer>;

/** Tests make their own store, optionally from a given state. */
export function makeStore(preloadedState?: Partial<RootState>) {
  return configureStore({ reducer: rootReducer, preloadedState });
}

/** The one store of the page, created at module load and never reset. */
export const appStore = makeStore();

export type AppStore = ReturnType<typeof makeStore>;
export type AppDispatch = AppStore['dispatch'];
