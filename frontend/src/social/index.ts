import './social.css';

export { FriendsPage } from './FriendsPage';
export { FriendsList } from './FriendsList';
export { FriendRequests, FriendRequestRow } from './FriendRequests';
export { FriendButton } from './FriendButton';
export { ProfilePage } from './ProfilePage';
export { BannerInput, AvatarInput } from './ImageInputs';
export { uploadImage, postMedia, resizeImage } from './uploads';
export { presenceText, type PresenceRecord } from './presence';
export { getCachedUser, cacheUser, cacheUsers, type FriendRequest, type FriendStatus, type FriendsAnswer } from './users';
export { avatarUrl, bannerUrl } from './media';
