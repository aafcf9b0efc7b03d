// What the signed-in account leaves on this computer: its own user record, its library
// lists and its search history. Signing out, or another account signing in, clears them,
// so the next account never sees them. The catalogue's title and episode caches hold
// nothing personal and stay.
import { removeJsonFile } from './jsonFile';
import { removeStoredItem } from './localMirror';
import { storageKeys } from './preferences';

export const USER_FILE = 'userinfo.json';
export const FOLDERS_FILE = 'my_folders.json';
export const RECENTLY_FILE = 'saves_recently.json';
export const HISTORY_FILE = 'saves_history.json';

const ACCOUNT_FILES = [USER_FILE, FOLDERS_FILE, RECENTLY_FILE, HISTORY_FILE];

let epoch = 0;

/**
 * Changes each time the account's caches are cleared. An answer asked for under an
 * older value belongs to the account before and must not be cached.
 */
export const accountEpoch = () => epoch;

export async function clearAccountCaches(): Promise<void> {
  epoch++;
  removeStoredItem(storageKeys.searchRecent);
  // Each removal queues behind the file's pending writes, so none of them lands after it.
  await Promise.all(ACCOUNT_FILES.map(removeJsonFile));
}
