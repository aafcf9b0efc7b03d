import { useEffect } from 'react';
import { useStore } from 'react-redux';
import { useAppDispatch } from '../hooks';
import type { RootState } from '../store';
import { selectCurrentPageLoading, setPage2 } from '../commonSlice';
import { Spinner } from './Spinner';

export const PAGE_TRANSITION_MS = 500;

/** The transition page: enters the target read when it appeared, half a second later. */
export function LoadingPage() {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  useEffect(() => {
    const target = selectCurrentPageLoading(store.getState());
    const timer = setTimeout(() => dispatch(setPage2(target)), PAGE_TRANSITION_MS);
    return () => clearTimeout(timer);
  }, [dispatch, store]);
  return <PageSpinner />;
}

/** The transition page's look, also shown while a page's chunk is still arriving. */
export function PageSpinner() {
  return (
    <div className="loading-page">
      <Spinner size={77} color="#aaa" />
    </div>
  );
}
