import { useEffect, useState } from 'react';
import { useAppDispatch, useAppSelector } from '../core/hooks';
import { Spinner } from '../core/chrome';
import { selectPageProps, selectUserInfo } from '../core/commonSlice';
import { openPage } from '../core/navigation';
import { logRequestError } from '../core/requestError';
import { useCachedThenFresh } from '../core/useCachedThenFresh';
import { fetchPresence, fetchUser } from './api';
import { FriendButton } from './FriendButton';
import { AvatarInput, BannerInput } from './ImageInputs';
import { avatarUrl, bannerUrl } from './media';
import { presenceText, type PresenceRecord } from './presence';
import { cacheUser, getCachedUser, type UserRecord } from './users';

/** The record for the page's user name: the own one, else the cache, then the service. */
function useShownUser(username: string, me: UserRecord | null | undefined) {
  const [user, setUser] = useState<UserRecord>();
  const myName = me?.username;
  const isMe = username !== '' && username === myName;
  // Another name starts from no record: the one of the name before never shows.
  const [shownFor, setShownFor] = useState({ username, isMe });
  if (shownFor.username !== username || shownFor.isMe !== isMe) {
    setShownFor({ username, isMe });
    setUser(undefined);
  }

  useCachedThenFresh<UserRecord>(
    username === '' || isMe
      ? undefined
      : {
          cached: () => getCachedUser(username).then((cached) => cached || undefined),
          fresh: () => fetchUser(username).then((fresh) => fresh || undefined),
          show: setUser,
          keep: (user) => void cacheUser(user),
          errorLabel: 'Ошибка загрузки профиля:',
        },
    [username, isMe],
  );

  return isMe ? (me ?? undefined) : user;
}

/** Asked once per shown user name while the page is open; a failure leaves no line. */
function usePresence(username: string | undefined) {
  const [presence, setPresence] = useState<{ for: string; list: PresenceRecord[] }>();
  const held = presence?.for === username;
  useEffect(() => {
    if (!username || held) return;
    let live = true;
    fetchPresence([username]).then(
      (list) => live && setPresence({ for: username, list }),
      (e) => logRequestError(e, 'Ошибка загрузки присутствия:'),
    );
    return () => {
      live = false;
    };
  }, [username, held]);
  return held ? presence?.list : undefined;
}

export function ProfilePage() {
  const dispatch = useAppDispatch();
  const props = useAppSelector(selectPageProps) as { username?: unknown } | undefined;
  const me = useAppSelector(selectUserInfo) as UserRecord | null | undefined;
  const username = typeof props?.username === 'string' ? props.username : '';
  const user = useShownUser(username, me);
  const presence = usePresence(user?.username);

  if (!user) return <Spinner />;
  const name = user.username ?? '';
  const own = Boolean(me) && user.id === me?.id;
  return (
    <div className="index-block profile-block">
      <div className="profile-banner">
        <img className="profile-banner-image" src={bannerUrl(name)} alt="" />
        {own && <BannerInput />}
      </div>
      <div className="profile-avatar-block">
        <div className="profile-avatar-avatar">
          <img className="profile-avatar-avatar-image" src={avatarUrl(name)} alt="" />
          {own && <AvatarInput />}
        </div>
        <div className="profile-avatar-block-info">
          <div className="profile-avatar-block-info-username">
            <span className="profile-at">@</span>
            {name}
            {own && (
              <span className="hint">
                <span className="material-symbols-rounded">arrow_left_alt</span>
                это ваше имя пользователя
              </span>
            )}
          </div>
          <div className="profile-element-main-info-plays">{presenceText(presence)}</div>
          <div className="profile-avatar-block-info-buttons">
            {me && me.username !== name && <FriendButton user={user} />}
          </div>
        </div>
      </div>
      <div className="profile-under-cards-block">
        <div className="profile-card" onClick={() => dispatch(openPage('snake'))}>
          <span className="profile-card-bg">Уровень</span>
          <div className="profile-card-row" />
          <div className="profile-card-row">
            <span className="profile-card-left">Уровень</span>
            <span className="profile-card-right">{user.level}</span>
          </div>
        </div>
      </div>
    </div>
  );
}
