import { useEffect, useState, type DependencyList } from 'react';
import { accountEpoch } from './persistence/accountCaches';
import { logRequestError } from './requestError';
import { useLatest } from './useLatest';

/** One request of a page that shows its cached answer until the service's comes. */
export interface CachedThenFresh<T> {
  /** The cached answer; nothing when there is none worth showing. */
  cached: () => Promise<T | undefined>;
  /** The service's answer, nothing for no answer; `part` shows a first part of it early. */
  fresh: (part: (value: T) => void) => Promise<T | undefined>;
  /** Shows an answer; the cached one only while no part of the fresh one has come. */
  show: (value: T) => void;
  /** Runs for every fresh answer, a late one too: it is worth caching either way. */
  keep?: (value: T) => void;
  /** The answer belongs to the account that asked: it is not kept once another has come. */
  perAccount?: boolean;
  /**
   * Whether an answer is still wanted. By default while this request is the component's
   * newest and the component is shown; an answer that lands in the store and outlives
   * the page says here what it is still wanted for.
   */
  wanted?: () => boolean;
  /** The log line's prefix for a failed request. */
  errorLabel?: string;
}

/**
 * Asks on mount and whenever `deps` change, with the cache first and the service after;
 * nothing is asked while `request` is undefined. Tells whether the service is being asked.
 */
export function useCachedThenFresh<T>(request: CachedThenFresh<T> | undefined, deps: DependencyList): boolean {
  const latest = useLatest();
  const [asking, setAsking] = useState(request !== undefined);

  useEffect(() => {
    const newest = latest();
    if (!request) {
      setAsking(false);
      return;
    }
    const wanted = request.wanted ?? newest;
    const epoch = accountEpoch();
    let answered = false;
    const show = (value: T) => {
      if (!wanted()) return;
      answered = true;
      request.show(value);
    };
    void request.cached().then((cached) => {
      if (cached !== undefined && !answered && wanted()) request.show(cached);
    });
    setAsking(true);
    request
      .fresh(show)
      .then((fresh) => {
        if (fresh === undefined) return;
        if (!request.perAccount || accountEpoch() === epoch) request.keep?.(fresh);
        show(fresh);
      })
      .catch((e) => logRequestError(e, request.errorLabel))
      .finally(() => wanted() && setAsking(false));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the request is rebuilt at every render; `deps` say when it asks anew
  }, deps);

  return asking;
}
