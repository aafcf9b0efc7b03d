import { useEffect, useState, type MouseEvent } from 'react';
import { Spinner } from '../core/chrome';
import { logRequestError } from '../core/requestError';
import { fetchFriendRequests, sendFriendRequest } from './api';
import { useLatest } from '../core/useLatest';
import { UserRow } from './UserRow';
import { cacheUsers, type FriendRequest } from './users';

const ACCEPT = 'Принять';

/** The accept button of one received request. */
export function FriendRequestRow({ request, onAccepted }: { request: FriendRequest; onAccepted?: () => void }) {
  const [busy, setBusy] = useState(false);
  const [label, setLabel] = useState(ACCEPT);

  // The click stays on the button: the row would open the sender's profile and hide
  // the outcome of the acceptance.
  const accept = (e: MouseEvent) => {
    e.stopPropagation();
    if (label !== ACCEPT || busy) return;
    setBusy(true);
    sendFriendRequest(request.sender?.username ?? '').then(
      () => {
        setLabel('Заявка принята');
        onAccepted?.();
      },
      (err) => {
        logRequestError(err, 'Ошибка принятия заявки:');
        setLabel('Ошибка');
      },
    ).finally(() => setBusy(false));
  };

  return (
    <div className="friend-requests-buttons" onClick={(e) => e.stopPropagation()}>
      {busy ? <Spinner /> : <button onClick={accept}>{label}</button>}
    </div>
  );
}

export function FriendRequests({ onAccepted }: { onAccepted?: () => void }) {
  const [page, setPage] = useState(0);
  const [answer, setAnswer] = useState<FriendRequest[]>();
  const [loading, setLoading] = useState(false);
  const latest = useLatest();

  const loadRequestsPage = (n: number) => {
    if (n === page && answer) return;
    const current = latest();
    setLoading(true);
    setPage(n);
    fetchFriendRequests(n).then(
      (list) => {
        void cacheUsers(list.map((r) => r?.sender).filter(Boolean));
        if (!current()) return;
        setAnswer(list);
        setLoading(false);
      },
      (e) => {
        logRequestError(e, 'Ошибка загрузки заявок:');
        if (current()) setLoading(false);
      },
    );
  };

  useEffect(() => {
    loadRequestsPage(0);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only on opening; the column has no page links
  }, []);

  return (
    <div className="friends-block-content">
      <h3 className="index-page-block-title">Заявки в друзья</h3>
      {loading ? (
        <Spinner />
      ) : (
        <div className="friends-block-list">
          {(answer ?? []).map((r, i) => (
            <UserRow key={`${r?.id}-${i}`} user={r.sender}>
              <FriendRequestRow request={r} onAccepted={onAccepted} />
            </UserRow>
          ))}
        </div>
      )}
    </div>
  );
}
