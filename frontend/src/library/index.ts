import './library.css';

export { LibraryPage } from './LibraryPage';
export { RecentlyWatchedTab } from './RecentlyWatchedTab';
export { HistoryTab } from './HistoryTab';
export { FolderView } from './FolderView';
export { FolderEditor, NewFolderForm } from './folderForms';
export { libraryTabs } from './tabs';
export * from './libraryCache';
