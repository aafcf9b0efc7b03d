import { useEffect, useRef, useState } from 'react';
import { Spinner } from '../core/chrome';
import { logRequestError } from '../core/requestError';
import { useLatest } from '../core/useLatest';
import { searchUsers } from './api';
import { FriendRequests } from './FriendRequests';
import { FriendsList } from './FriendsList';
import { UserRow } from './UserRow';
import { cacheUsers, type UserRecord } from './users';

export const USER_SEARCH_DELAY_MS = 1500;

export function FriendsPage() {
  const [text, setText] = useState('');
  const [results, setResults] = useState<UserRecord[]>([]);
  const [searching, setSearching] = useState(false);
  // Requests accepted here, so that the friends column shows each new friend at once.
  const [accepted, setAccepted] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  // Only the answer for the newest text may change what shows.
  const latest = useLatest();

  useEffect(() => () => clearTimeout(timer.current), []);

  const onChange = (value: string) => {
    setText(value);
    const stillWanted = latest();
    clearTimeout(timer.current);
    setResults([]);
    // An empty box shows the two columns; there is nothing to search for.
    if (value === '') {
      setSearching(false);
      return;
    }
    setSearching(true);
    timer.current = setTimeout(() => {
      searchUsers(value).then(
        (found) => {
          void cacheUsers(found ?? []);
          if (!stillWanted()) return;
          setSearching(false);
          setResults(Array.isArray(found) ? found : []);
        },
        (e) => {
          logRequestError(e, 'Ошибка поиска пользователей:');
          if (stillWanted()) setSearching(false);
        },
      );
    }, USER_SEARCH_DELAY_MS);
  };

  return (
    <div className="index-block friends-block">
      <input className="search_input" value={text} onChange={(e) => onChange(e.target.value)} />
      {text !== '' && (
        <>
          <div className="index-page-block-title search-page-block-title">
            {`Поиск "${text}":`}
            {searching && (
              <div className="search_loader">
                <Spinner size={28} />
              </div>
            )}
          </div>
          <div className="index-block-content">
            {results.map((u, i) => (
              <UserRow key={`${u?.id}-${i}`} user={u} />
            ))}
          </div>
        </>
      )}
      {/* Kept while a search shows, so emptying the box brings them back as they were. */}
      <div className="friends-block-split-page" style={text !== '' ? { display: 'none' } : undefined}>
        <FriendsList accepted={accepted} />
        <FriendRequests onAccepted={() => setAccepted((n) => n + 1)} />
      </div>
    </div>
  );
}
