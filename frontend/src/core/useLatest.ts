import { useCallback, useEffect, useRef } from 'react';

/**
 * Numbers the requests of one component: an answer counts only while its request is the
 * newest one and the component is still shown. The numbering function stays the same
 * across renders.
 */
export function useLatest() {
  const counter = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => {
    const mine = ++counter.current;
    return () => mounted.current && mine === counter.current;
  }, []);
}
