// The title bar's history walk. The history is a chronological log: going back and then
// somewhere new appends after the newest entry and leaves the passed-over ones in place.
import type { ThunkAction, UnknownAction } from '@reduxjs/toolkit';
import { setPage, setPageProps, type CommonState, type PageName, type PageProps } from './commonSlice';

type Thunk = ThunkAction<void, { common: CommonState }, unknown, UnknownAction>;

/** A page change: its parameters first (when it has any), then the transition. */
export const openPage =
  (page: PageName, props?: PageProps): Thunk =>
  (dispatch) => {
    if (props !== undefined) dispatch(setPageProps(props));
    dispatch(setPage({ page }));
  };

export const goHome = (): Thunk => (dispatch) => {
  dispatch(setPage({ page: 'index' }));
  dispatch(setPageProps(undefined));
};

const step =
  (offset: -1 | 1): Thunk =>
  (dispatch, getState) => {
    const { pagesHistory, currentHistoryId } = getState().common.common;
    const at = pagesHistory.findIndex((e) => e.id === (currentHistoryId ?? 0));
    // An id not in the list sits before the oldest: back finds nothing, forward the oldest.
    const entry = pagesHistory[at + offset];
    if (!entry) {
      if (offset < 0) dispatch(goHome());
      return;
    }
    dispatch(setPageProps(entry.props));
    dispatch(setPage({ page: entry.page, hisId: entry.id }));
  };

export const goBack = (): Thunk => step(-1);
export const goForward = (): Thunk => step(1);
