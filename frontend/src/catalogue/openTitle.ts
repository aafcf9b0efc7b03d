// Opening a title page: the previous title is cleared first so it never shows while the
// new one loads.
import type { Dispatch, UnknownAction } from '@reduxjs/toolkit';
import { setCurrentAnime, setPage, setPageProps } from '../core/commonSlice';

export function openTitle(dispatch: Dispatch<UnknownAction>, id: number): void {
  dispatch(setCurrentAnime(undefined));
  dispatch(setPageProps({ id }));
  dispatch(setPage({ page: 'anime' }));
}
