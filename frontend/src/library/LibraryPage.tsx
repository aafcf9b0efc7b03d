import { useEffect, useState } from 'react';
import { useAppSelector } from '../core/hooks';
import { fetchMyFolders, sortFolders, type FolderRecord } from '../catalogue';
import { selectPageProps } from '../core/commonSlice';
import { useCachedThenFresh } from '../core/useCachedThenFresh';
import { DownloadsTab } from '../downloads';
import { FolderEditor, NewFolderForm } from './folderForms';
import { FolderView } from './FolderView';
import { HistoryTab } from './HistoryTab';
import { loadFolders, saveFolders } from './libraryCache';
import { RecentlyWatchedTab } from './RecentlyWatchedTab';
import { editorTabFor, folderTab, libraryTabs, NEW_FOLDER_TAB, tabContent } from './tabs';

/** The user's folders: the cached list first, then the service's, once per visit. */
function useFolders(): FolderRecord[] {
  const [folders, setFolders] = useState<FolderRecord[]>([]);
  useCachedThenFresh<FolderRecord[]>(
    {
      cached: () => loadFolders().then(sortFolders),
      fresh: () => fetchMyFolders().then(sortFolders),
      show: setFolders,
      keep: (sorted) => void saveFolders(sorted),
      perAccount: true,
    },
    [],
  );
  return folders;
}

function TabButton({ id, label, open, onOpen }: { id: string; label: string; open: string; onOpen: (id: string) => void }) {
  return (
    <button
      className={id === open ? 'page_tab active' : 'page_tab'}
      onClick={() => onOpen(id)}
      onContextMenu={(e) => {
        e.preventDefault();
        const editor = editorTabFor(id);
        if (editor) onOpen(editor);
      }}
    >
      {label}
    </button>
  );
}

function TabContent({ id }: { id: string }) {
  const content = tabContent(id);
  if (content?.kind === 'folder') return <FolderView title={content.folder!} />;
  if (content?.kind === 'edit') return <FolderEditor title={content.folder!} />;
  if (content?.kind === 'new') return <NewFolderForm />;
  if (id === 'recently') return <RecentlyWatchedTab />;
  if (id === 'history') return <HistoryTab />;
  if (id === 'downloads') return <DownloadsTab />;
  return null;
}

export function LibraryPage() {
  const pageProps = useAppSelector(selectPageProps) as { tab?: unknown } | undefined;
  const [open, setOpen] = useState('recently');
  const folders = useFolders();

  useEffect(() => {
    if (typeof pageProps?.tab === 'string' && pageProps.tab !== '') setOpen(pageProps.tab);
  }, [pageProps]);

  return (
    <div className="index-block library_page">
      <div className="page_tabs">
        {libraryTabs.map((t) => (
          <TabButton key={t.id} id={t.id} label={t.label} open={open} onOpen={setOpen} />
        ))}
        <span className="tab_sep" />
        {folders.map((f, i) => (
          <TabButton key={`${f.title}-${i}`} id={folderTab(f.title)} label={f.title} open={open} onOpen={setOpen} />
        ))}
        <TabButton id={NEW_FOLDER_TAB} label="+" open={open} onOpen={setOpen} />
      </div>
      <div className="page_tab_content">
        <TabContent id={open} />
      </div>
    </div>
  );
}
