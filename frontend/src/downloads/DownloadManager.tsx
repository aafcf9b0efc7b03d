import { useEffect } from 'react';
import { useStore } from 'react-redux';

import type { RootState } from '../core/store';
import { startDownloadManager } from './manager';

/** Draws nothing; downloads the store's tasks for as long as it is mounted. */
export function DownloadManager() {
  const store = useStore<RootState>();
  useEffect(() => startDownloadManager(store), [store]);
  return null;
}
