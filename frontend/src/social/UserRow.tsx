import type { ReactNode } from 'react';
import { useAppDispatch } from '../core/hooks';
import { openPage } from '../core/navigation';
import { avatarUrl } from './media';
import type { UserRecord } from './users';

/** One user in any list of the friends page; a click opens the user's profile. */
export function UserRow({ user, presence, children }: { user: UserRecord; presence?: string; children?: ReactNode }) {
  const dispatch = useAppDispatch();
  const username = user?.username ?? '';
  return (
    <div className="friends-block-element" onClick={() => dispatch(openPage('profile', { username }))}>
      <div className="friends-block-element-avatar" style={{ backgroundImage: `url("${avatarUrl(username)}")` }} />
      <div className="friends-block-element-main-info">
        <span className="friends-block-element-main-info-username">{username}</span>
        {presence ? (
          <span className="friends-block-element-main-info-plays">{presence}</span>
        ) : (
          <div className="friends-block-element-main-info-tags">
            <span className="friends-block-element-main-info-tag">{`${user?.level ?? 0} уровень`}</span>
          </div>
        )}
      </div>
      {children}
    </div>
  );
}
