import { useEffect, useRef, useState } from 'react';
import { useAppDispatch } from '../core/hooks';
import { setPage, setPageProps } from '../core/commonSlice';
import { logRequestError } from '../core/requestError';
import { titleIdOf, type Title } from './records';
import {
  addToFolder,
  fetchFolder,
  fetchMyFolders,
  fetchTitleFolders,
  removeFromFolder,
  sortFolders,
  TRACKED_FOLDER,
  type FolderRecord,
} from './saves';

type View = 'menu' | 'folders';

const holds = (folders: FolderRecord[], title: string) => folders.some((f) => f.title === title);

/**
 * The title's folders with optimistic changes. A refused change undoes only itself, so
 * changes that overlap cannot wipe each other out.
 */
function useTitleFolders(titleId: number) {
  const [myFolders, setMyFolders] = useState<FolderRecord[]>([]);
  const [titleFolders, setTitleFoldersState] = useState<FolderRecord[]>([]);
  const [tracked, setTracked] = useState(false);
  const current = useRef<FolderRecord[]>([]);
  const shownId = useRef(titleId);
  shownId.current = titleId;

  const setTitleFolders = (next: FolderRecord[]) => {
    current.current = next;
    setTitleFoldersState(next);
  };

  useEffect(() => {
    if (!titleId) return;
    fetchMyFolders()
      .then((list) => shownId.current === titleId && setMyFolders(sortFolders(list)))
      .catch((e) => logRequestError(e));
    fetchTitleFolders(titleId)
      .then((list) => {
        if (shownId.current !== titleId) return;
        setTitleFolders(list);
        setTracked(holds(list, TRACKED_FOLDER));
      })
      .catch((e) => logRequestError(e));
  }, [titleId]);

  async function change(folder: FolderRecord, add: boolean): Promise<boolean> {
    const before = current.current;
    const optimistic = add ? [...before, folder] : before.filter((f) => f.title !== folder.title);
    const taken = before.filter((f) => f.title === folder.title);
    setTitleFolders(optimistic);
    try {
      await (add ? addToFolder(folder.title, titleId) : removeFromFolder(folder.title, titleId));
    } catch (e) {
      logRequestError(e);
      if (shownId.current === titleId) {
        const now = current.current;
        if (now === optimistic) setTitleFolders(before);
        else if (add) {
          const i = now.lastIndexOf(folder);
          setTitleFolders(i < 0 ? now : [...now.slice(0, i), ...now.slice(i + 1)]);
        } else setTitleFolders([...now, ...taken.filter((f) => !now.includes(f))]);
      }
      return false;
    }
    if (folder.title === TRACKED_FOLDER && shownId.current === titleId) setTracked(add);
    return true;
  }

  async function toggleTracked(): Promise<void> {
    const was = tracked;
    setTracked(!was);
    let ok = false;
    try {
      const folder = await fetchFolder(TRACKED_FOLDER);
      ok = await change({ ...folder, title: folder?.title ?? TRACKED_FOLDER }, !was);
    } catch (e) {
      logRequestError(e);
    }
    if (!ok && shownId.current === titleId) setTracked(was);
  }

  return { myFolders, titleFolders, tracked, change, toggleTracked };
}

export function TitleMenu({ anime }: { anime: Title }) {
  const dispatch = useAppDispatch();
  const titleId = titleIdOf(anime);
  const [open, setOpen] = useState(false);
  const [view, setView] = useState<View>('menu');
  const { myFolders, titleFolders, tracked, change, toggleTracked } = useTitleFolders(titleId);

  const toggle = () => {
    setOpen((o) => !o);
    setView('menu');
  };

  return (
    <div className="anime_more_button_cont">
      <button className={open ? 'watch_button2 watch_button3 open' : 'watch_button2 watch_button3'} onClick={toggle}>
        <span className="material-symbols-rounded">more_horiz</span>
      </button>
      <div className="anime_more_button_place" />
      {open && <div className="anime_more_button_close" onClick={toggle} />}
      <div className={`anime_more_button_menu ${open ? view : 'hidden'}`}>
        {view === 'menu' ? (
          <>
            <button className="anime_more_button_menu_button" onClick={() => void toggleTracked()}>
              {tracked ? 'Перестать отслеживать' : 'Отслеживать'}
            </button>
            <button className="anime_more_button_menu_button" onClick={() => setView('folders')}>
              Добавить в папку
            </button>
            <button
              className="anime_more_button_menu_button"
              onClick={() => {
                dispatch(setPageProps({ id: titleId }));
                dispatch(setPage({ page: 'watch-together' }));
              }}
            >
              Смотреть вместе
            </button>
          </>
        ) : (
          <>
            <button className="anime_more_button_menu_button" onClick={() => setView('menu')}>
              Назад
            </button>
            {myFolders.map((folder, i) => {
              const inside = holds(titleFolders, folder.title);
              return (
                <button
                  key={`${folder.title}-${i}`}
                  className="anime_more_button_menu_button"
                  onClick={() => void change(folder, !inside)}
                >
                  <span className="material-symbols-rounded">{inside ? 'remove' : 'add'}</span>
                  {folder.title}
                </button>
              );
            })}
          </>
        )}
      </div>
    </div>
  );
}
