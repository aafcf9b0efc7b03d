import { useState, type MouseEvent } from 'react';
import { useAppDispatch, useAppSelector } from '../hooks';
import { settings } from '../deployment';
import { selectCurrentPage, selectUserInfo, setPage, type PageName } from '../commonSlice';
import { openPage } from '../navigation';
import { signOut } from '../session';

const pages: { label: string; icon: string; page: PageName }[] = [
  { label: 'Поиск', icon: 'search', page: 'search' },
  { label: 'Главная', icon: 'home', page: 'index' },
  { label: 'Библиотека', icon: 'bookmark', page: 'my' },
  { label: 'Друзья', icon: 'group_search', page: 'friends' },
];

/** The avatar as a quoted CSS url(); the name is one percent-encoded path segment. */
export function avatarBackground(username: string): string {
  const base = settings.mediaHost.replace(/\/+$/, '');
  return `url("${base}/media/user/${encodeURIComponent(username)}/60")`;
}

export function Navigation() {
  const dispatch = useAppDispatch();
  const currentPage = useAppSelector(selectCurrentPage);
  const user = useAppSelector(selectUserInfo);
  // Open while the pointer is over the bar; a click closes it until the pointer comes
  // back, so the bar does not stay over the page the click just opened.
  const [hover, setHover] = useState(false);
  const shown = `closed_no_display${hover ? ' hover' : ''}`;
  const username = user?.username ?? '';

  const own = (page: PageName) => (e: MouseEvent) => {
    e.stopPropagation();
    dispatch(openPage(page, { username }));
  };
  const onSignOut = (e: MouseEvent) => {
    e.stopPropagation();
    dispatch(signOut());
  };

  return (
    <div
      className={`navigation${hover ? ' open' : ''}`}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onClickCapture={() => setHover(false)}
    >
      <div className="navigation-group" />
      <div className="navigation-group">
        {pages.map((p) => (
          <button
            key={p.page}
            className={`navigation-button${currentPage === p.page ? ' active' : ''}`}
            onClick={() => dispatch(setPage({ page: p.page }))}
          >
            <span className="material-symbols-rounded">{p.icon}</span>
            <span className={shown}>{p.label}</span>
          </button>
        ))}
      </div>
      <div className="navigation-group">
        {user && (
          <div className="nav-user" onClick={own('profile')}>
            <div className="nav-user-avatar" style={{ backgroundImage: avatarBackground(username) }} />
            <div className={`nav-user-info ${shown}`}>
              <span className="nav-user-name">{username}</span>
              <span className="nav-user-level">{`${user.level ?? 0} уровень`}</span>
            </div>
            <div className={`nav-user-buttons ${shown}`}>
              <button className="nav-user-settings" onClick={own('settings')}>
                <span className="material-symbols-rounded">settings</span>
              </button>
              <button className="nav-user-logout" onClick={onSignOut}>
                <span className="material-symbols-rounded">logout</span>
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
