import { useCallback, useEffect, useState } from 'react';

import { useAppDispatch, useAppSelector } from '../core/hooks';
import { setCurrentAnime } from '../core/commonSlice';
import { openPage } from '../core/navigation';
import type { DownloadTask } from '../core/records';
import { isSameTask, cancelTask, selectDownloadTasks } from '../core/videosSlice';
import { taskPercent } from './progress';
import {
  deleteFiles,
  loadDownloadedEpisodes,
  loadFragments,
  pieceOf,
  removeDownloadedEpisode,
  removeFragments,
  type DownloadedEpisode,
  type PieceRecord,
} from './records';
import './downloads.css';

export const DOWNLOADS_HINT =
  '💡 Подсказка: Не обязательно ждать полного скачивания серии — вы можете смотреть её сразу. То, что уже загружено, воспроизводится с диска, а недостающие фрагменты подгружаются с сервера. Но обратите внимание: если вы начнёте просмотр этой серии, то ее загрузка остановится.';

export interface PieceGroup {
  title: string;
  anime_id?: number;
  pieces: PieceRecord[];
}

/** Pieces by the download that fetched them, in the order each download first appears. */
export function groupPieces(pieces: readonly PieceRecord[]): PieceGroup[] {
  const groups = new Map<string, PieceGroup>();
  for (const p of pieces) {
    const key = `${p.anime_id ?? ''}\u0001${p.epTitle}`;
    let g = groups.get(key);
    if (!g) groups.set(key, (g = { title: p.epTitle ?? '', anime_id: p.anime_id, pieces: [] }));
    g.pieces.push(p);
  }
  return [...groups.values()];
}

async function deletePieces(pieces: PieceRecord[]): Promise<void> {
  await removeFragments(pieces);
  await deleteFiles(pieces.map((p) => p.local));
}

function Block({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <>
      <span className="index-page-block-title wl">{title}</span>
      <div className="downloads_block">{children}</div>
    </>
  );
}

export function DownloadsTab() {
  const dispatch = useAppDispatch();
  const tasks = useAppSelector(selectDownloadTasks);
  const [finished, setFinished] = useState<DownloadedEpisode[]>([]);
  const [groups, setGroups] = useState<PieceGroup[]>([]);

  const regroup = useCallback(() => loadFragments().then((all) => setGroups(groupPieces(all))), []);

  useEffect(() => {
    let current = true;
    loadDownloadedEpisodes().then((all) => current && setFinished(all));
    loadFragments().then((all) => current && setGroups(groupPieces(all)));
    return () => {
      current = false;
    };
  }, [tasks]);

  const openTitle = (id: number | undefined) => {
    dispatch(setCurrentAnime(undefined));
    dispatch(openPage('anime', { id: Number(id) }));
  };

  const deleteEpisode = async (record: DownloadedEpisode) => {
    setFinished(await removeDownloadedEpisode(record));
    const pieces = (await loadFragments()).filter((p) => pieceOf(p, record));
    await deletePieces(pieces);
    await regroup();
  };

  const deleteGroup = async (group: PieceGroup) => {
    await deletePieces(group.pieces);
    await regroup();
  };

  const running = tasks.filter((t) => t.done !== true);
  const partial = groups.filter(
    (g) => !finished.some((r) => isSameTask(r, g)) && !tasks.some((t: DownloadTask) => isSameTask(t, g)),
  );

  return (
    <div className="downloads_page">
      <Block title="Скачивается">
        {running.map((t, i) => (
          <div className="downloads_block_el" key={`${t.anime_id}-${t.title}-${i}`} onClick={() => openTitle(t.anime_id)}>
            <span className="downloads_el_title">{t.title}</span>
            <span className="downloads_el_percent">{taskPercent(t)}%</span>
            <button
              className="dw-episode-button"
              title="Остановить"
              onClick={(e) => {
                e.stopPropagation();
                dispatch(cancelTask(t));
              }}
            >
              <span className="material-symbols-rounded">stop</span>
            </button>
          </div>
        ))}
      </Block>
      <Block title="Скачано">
        {finished.map((r, i) => (
          <div className="downloads_block_el" key={i} onClick={() => openTitle(r.anime_id)}>
            <span className="downloads_el_title">{r.title || 'Без названия'}</span>
            <button
              className="dw-episode-button"
              onClick={(e) => {
                e.stopPropagation();
                void deleteEpisode(r);
              }}
            >
              <span className="material-symbols-rounded">delete</span>
            </button>
          </div>
        ))}
      </Block>
      <Block title="Скачано частично">
        {partial.map((g, i) => (
          <div className="downloads_block_el" key={i}>
            <span className="downloads_el_title">{g.title || 'Без названия'}</span>
            <button
              className="dw-episode-button"
              onClick={(e) => {
                e.stopPropagation();
                void deleteGroup(g);
              }}
            >
              <span className="material-symbols-rounded">delete</span>
            </button>
          </div>
        ))}
      </Block>
      <p className="download_page_hint">{DOWNLOADS_HINT}</p>
    </div>
  );
}
