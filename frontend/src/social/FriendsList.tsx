import { useEffect, useRef, useState } from 'react';
import { Spinner } from '../core/chrome';
import { logRequestError } from '../core/requestError';
import { fetchFriends, fetchPresence, PAGE_SIZE } from './api';
import { presenceText, type PresenceRecord } from './presence';
import { useLatest } from '../core/useLatest';
import { UserRow } from './UserRow';
import { cacheUsers, type FriendsAnswer } from './users';

export const pageCount = (count: unknown) => (typeof count === 'number' && count > 0 ? Math.ceil(count / PAGE_SIZE) : 0);

/** `accepted` counts the requests accepted on the page: each one shows the list anew. */
export function FriendsList({ accepted = 0 }: { accepted?: number }) {
  const [page, setPage] = useState(0);
  const [answer, setAnswer] = useState<FriendsAnswer>();
  const [presence, setPresence] = useState<PresenceRecord[]>([]);
  const [loading, setLoading] = useState(false);
  // The page whose friends are shown: a failed load goes back to it, so its link and the
  // one that failed both work again.
  const shownPage = useRef(0);
  const latest = useLatest();

  // `again`: asked anew for the page shown, which stays on screen until the answer comes.
  const loadFriendsPage = (n: number, again = false) => {
    if (n === page && answer?.content && !again) return;
    const current = latest();
    if (!again) setLoading(true);
    setPage(n);
    fetchFriends(n).then(
      (data) => {
        const friends = (data?.content ?? []).map((item) => item?.target).filter(Boolean);
        void cacheUsers(friends);
        if (!current()) return;
        shownPage.current = n;
        setAnswer(data);
        setLoading(false);
        if (friends.length === 0) return;
        fetchPresence(friends.map((f) => f.username)).then(
          (list) => current() && setPresence(list),
          (e) => logRequestError(e, 'Ошибка загрузки присутствия:'),
        );
      },
      (e) => {
        logRequestError(e, 'Ошибка загрузки друзей:');
        if (!current()) return;
        setLoading(false);
        setPage(shownPage.current);
      },
    );
  };

  useEffect(() => {
    loadFriendsPage(0);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only on opening; the page links load the others
  }, []);

  // A friend accepted just now shows without a second visit.
  useEffect(() => {
    if (accepted > 0) loadFriendsPage(shownPage.current, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only when another request is accepted
  }, [accepted]);

  return (
    <div className="friends-block-content">
      <h3 className="index-page-block-title">
        {'Друзья '}
        <span className="friends-block-count">({answer?.count})</span>
      </h3>
      {loading ? (
        <Spinner />
      ) : (
        <>
          <div className="friends-block-list">
            {(answer?.content ?? []).map((item, i) => (
              <UserRow key={`${item?.target?.id}-${i}`} user={item.target} presence={presenceText(presence, item.target?.username)} />
            ))}
          </div>
          <div className="pages-list">
            {Array.from({ length: pageCount(answer?.count) }, (_, k) => (
              <button key={k} className={`pages-list-page${k === page ? ' active' : ''}`} onClick={() => loadFriendsPage(k)}>
                {k + 1}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
