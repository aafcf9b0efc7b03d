// The service's social requests. User names and search texts travel as one
// percent-encoded path segment.
import { apiClient } from '../core/apiClient';
import type { PresenceRecord } from './presence';
import type { FriendRequest, FriendsAnswer, FriendStatus, UserRecord } from './users';

export const PAGE_SIZE = 5;

/**
 * A text as one path segment. "", "." and ".." stay no segment under any encoding (URL
 * parsing resolves them away and the request would reach another endpoint), so they
 * are refused before anything is sent.
 */
export function pathSegment(text: string): string {
  if (text === '' || text === '.' || text === '..') throw new Error('Недопустимое значение в адресе');
  return encodeURIComponent(text);
}

export async function fetchFriends(page: number): Promise<FriendsAnswer> {
  return (await apiClient.get<FriendsAnswer>(`users/friends/my?size=${PAGE_SIZE}&page=${page}`)).data;
}

export async function fetchFriendRequests(page: number): Promise<FriendRequest[]> {
  const { data } = await apiClient.get<FriendRequest[]>(`users/friends/requests/received?size=${PAGE_SIZE}&page=${page}`);
  return Array.isArray(data) ? data : [];
}

export async function searchUsers(text: string): Promise<UserRecord[] | undefined> {
  const { data } = await apiClient.get<{ content?: UserRecord[] }>(`app2/users/search/${pathSegment(text)}`);
  return data?.content;
}

export async function fetchUser(username: string): Promise<UserRecord> {
  return (await apiClient.get<UserRecord>(`users/info/${pathSegment(username)}`)).data;
}

export async function fetchPresence(usernames: string[]): Promise<PresenceRecord[]> {
  const { data } = await apiClient.get<PresenceRecord[]>(`events/presense?users=${usernames.map(encodeURIComponent).join(',')}`);
  return Array.isArray(data) ? data : [];
}

export async function fetchFriendStatus(username: string): Promise<FriendStatus> {
  return (await apiClient.get<FriendStatus>(`users/friends/status/${pathSegment(username)}`)).data;
}

/** Sends a friend request, or accepts the one the user sent. */
export async function sendFriendRequest(username: string): Promise<void> {
  await apiClient.put(`users/friends/requests/${pathSegment(username)}`);
}

export async function removeFriend(username: string): Promise<void> {
  await apiClient.delete(`users/friends/${pathSegment(username)}`);
}
