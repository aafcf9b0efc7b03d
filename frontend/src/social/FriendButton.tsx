import { useEffect, useRef, useState } from 'react';
import { Spinner } from '../core/chrome';
import { logRequestError } from '../core/requestError';
import { fetchFriendStatus, removeFriend, sendFriendRequest } from './api';
import type { FriendStatus, UserRecord } from './users';

// What each status shows, and what a click sends and leads to on its answer.
const ACTIONS: Record<FriendStatus, { label: string; send?: (name: string) => Promise<void>; then?: FriendStatus }> = {
  none: { label: 'Добавить в друзья', send: sendFriendRequest, then: 'sended' },
  received: { label: 'Предлагает подружиться', send: sendFriendRequest, then: 'friend' },
  friend: { label: 'Удалить из друзей', send: removeFriend, then: 'none' },
  sended: { label: 'Заявка отправлена' },
};

const actionOf = (status: string) => (Object.prototype.hasOwnProperty.call(ACTIONS, status) ? ACTIONS[status as FriendStatus] : { label: '' });

/** Shows and changes the signed-in user's friend status with `user`. */
export function FriendButton({ user }: { user: UserRecord }) {
  const username = user?.username ?? '';
  const [status, setStatus] = useState<string>('none');
  const [busy, setBusy] = useState(false);
  const shownFor = useRef(username);
  shownFor.current = username;

  useEffect(() => {
    let live = true;
    setBusy(true);
    // A failed status request leaves the spinner: nothing shown could be trusted.
    fetchFriendStatus(username).then(
      (s) => {
        if (!live) return;
        setStatus(typeof s === 'string' ? s : '');
        setBusy(false);
      },
      (e) => logRequestError(e, 'Ошибка загрузки статуса дружбы:'),
    );
    return () => {
      live = false;
    };
  }, [username]);

  if (busy) return <Spinner />;
  const action = actionOf(status);
  const click = () => {
    const { send, then } = action;
    if (!send || !then) return;
    send(username).then(
      () => shownFor.current === username && setStatus(then),
      (e) => logRequestError(e, 'Ошибка изменения дружбы:'),
    );
  };
  return (
    <button className="friend-button" onClick={click}>
      {action.label}
    </button>
  );
}
