import './chrome.css';

export { TitleBar } from './TitleBar';
export { DownloadsIndicator } from './DownloadsIndicator';
export { Navigation, avatarBackground } from './Navigation';
export { LoadingPage, PageSpinner, PAGE_TRANSITION_MS } from './LoadingPage';
export { Spinner } from './Spinner';
export { logoImage } from './logo';
