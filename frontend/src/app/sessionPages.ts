// The pages of a signed-in session other than playback, as one chunk fetched once the
// user is known: the sign-in screen never waits for them.
import { setEpisodeDownloadSlot } from '../catalogue';
import { DownloadButton, DownloadDialog } from '../downloads';

export { HomePage, SearchPage, TitlePage } from '../catalogue';
export { LibraryPage } from '../library';
export { FriendsPage, ProfilePage } from '../social';
export { SettingsPage } from '../settings';
export { SnakeGame } from '../snake';

// Episode rows get their download button and dialog from the downloads feature.
setEpisodeDownloadSlot({ Button: DownloadButton, Dialog: DownloadDialog });
