export { DownloadButton, type DownloadButtonProps } from './DownloadButton';
export { DownloadDialog, type DownloadDialogProps } from './DownloadDialog';
export { DownloadManager } from './DownloadManager';
export { DownloadsTab } from './DownloadsTab';
export { startDownloadManager, playlistPieces } from './manager';
export { setDownloadClock, type Clock } from './clock';
export * from './records';
export { pieceKey } from './pieceKey';
