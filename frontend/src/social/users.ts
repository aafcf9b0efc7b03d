// User records as the service sends them, and users.json, the cache that lets a profile
// show before the service answers. Nothing here ever fails towards its caller.
import { loadJsonFile, updateJsonFile } from '../core/persistence/jsonFile';
import type { UserRecord } from '../core/records';

export type { UserRecord };

export const USERS_FILE = 'users.json';

/** One page of users/friends/my. */
export interface FriendsAnswer {
  content?: { target: UserRecord }[];
  count?: number;
}

/** An item of users/friends/requests/received. */
export interface FriendRequest {
  id: string | number;
  sender: UserRecord;
}

export type FriendStatus = 'none' | 'friend' | 'sended' | 'received';

// ---- the rules, as pure functions over the file's list

/** A key with "-" is an id; anything else a user name. Exact, case-sensitive. */
export function findUser(cached: UserRecord[], key: string): UserRecord | null {
  const byId = key.includes('-');
  return cached.find((u) => (byId ? u?.id === key : u?.username === key)) ?? null;
}

/** Every copy of the user leaves; the fresh record goes to the end. */
export function withUser(cached: UserRecord[], user: UserRecord): UserRecord[] {
  return [...cached.filter((u) => u?.id !== user.id), user];
}

/** New users first, in their order; users already cached keep their cached copy. */
export function withUsers(cached: UserRecord[], users: UserRecord[]): UserRecord[] {
  const known = new Set(cached.map((u) => u?.id));
  return [...users.filter((u) => !known.has(u?.id)), ...cached];
}

// ---- the file

async function readUsers(): Promise<UserRecord[]> {
  try {
    return await loadJsonFile<UserRecord[]>(USERS_FILE, 'list');
  } catch {
    return [];
  }
}

async function updateUsers(change: (cached: UserRecord[]) => UserRecord[]): Promise<void> {
  await updateJsonFile<UserRecord[]>(USERS_FILE, [], change).catch((e) => console.error('Ошибка кэша пользователей:', e));
}

/** The cached record for a user id or a user name, or null. */
export async function getCachedUser(key: string): Promise<UserRecord | null> {
  return findUser(await readUsers(), key);
}

export async function cacheUser(user: UserRecord | null | undefined): Promise<void> {
  if (!user) return;
  await updateUsers((cached) => withUser(cached, user));
}

export async function cacheUsers(users: UserRecord[] | null | undefined): Promise<void> {
  const list = Array.isArray(users) ? users.filter(Boolean) : [];
  await updateUsers((cached) => withUsers(cached, list));
}
