import { useEffect, useState } from 'react';
import { useStore } from 'react-redux';

import { useAppDispatch, useAppSelector } from '../core/hooks';
import type { RootState } from '../core/store';
import { useLatest } from '../core/useLatest';
import { selectCurrentAnime } from '../core/commonSlice';
import { downloadTaskTitle } from '../core/helpers';
import type { DownloadTask, EpisodeRecord } from '../core/records';
import { addDownloadTask, isSameTask, selectTasksToCancel, setTasksToCancel } from '../core/videosSlice';
import { cacheSources, fetchAvailability, resolveSources, type AvailabilityEntry, type SourceRecord } from '../sources';
import { loadDownloadedEpisodes, type DownloadedEpisode } from './records';
import './downloads.css';

export const FIRST_MESSAGE = 'эта менюшка сейчас выглядит плохо, но может быть мы ее когда нибудь переделаем';
export const BETA_NOTE =
  'Внимание: Эта функция находится в стадии бета-тестирования. Некоторые элементы могут работать некорректно или нестабильно.';

// The manager downloads HLS playlists only; an MP4 address has no pieces to fetch.
const downloadable = (s: SourceRecord, quality: number) =>
  Number(s.quality) === quality && typeof s.src === 'string' && s.src.length > 10 && !s.src.split('?')[0].endsWith('mp4');

export interface DownloadDialogProps {
  open: boolean;
  setOpen: (open: boolean) => void;
  episode: EpisodeRecord;
}

export function DownloadDialog({ open, setOpen, episode }: DownloadDialogProps) {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  const anime = useAppSelector(selectCurrentAnime);
  const [translation, setTranslation] = useState('');
  const [quality, setQuality] = useState(0);
  const [message, setMessage] = useState(FIRST_MESSAGE);
  const [entries, setEntries] = useState<AvailabilityEntry[]>([]);
  const [tab, setTab] = useState<'new' | 'done'>('new');
  const [downloaded, setDownloaded] = useState<DownloadedEpisode[]>([]);
  const latest = useLatest();
  const titleId = anime?.id;

  useEffect(() => {
    loadDownloadedEpisodes().then((all) => setDownloaded(all.filter((r) => r.anime_id === titleId)));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once per row, as the row is mounted
  }, []);

  useEffect(() => {
    if (!open || !titleId) return;
    const current = latest();
    void fetchAvailability(titleId).then((list) => {
      if (!current() || !list) return;
      setEntries(list.filter((e) => Number(e?.episode) === Number(episode.number)));
    });
  }, [open, titleId, episode.number, latest]);

  if (!open) return null;

  const translations = [...new Set(entries.map((e) => e.translation))];
  const qualities = entries.filter((e) => e.translation === translation).map((e) => Number(e.quality));

  const start = async () => {
    if (!anime || !titleId) return;
    const title = downloadTaskTitle(anime, episode, translation, quality);
    // Only this download's old stops go; stops of other tasks stay in force.
    const stops = selectTasksToCancel(store.getState());
    dispatch(setTasksToCancel(stops.filter((c) => !isSameTask(c, { title, anime_id: titleId }))));
    let list: SourceRecord[] = [];
    try {
      list = await resolveSources(titleId, episode.number, translation, '');
    } catch {
      list = [];
    }
    cacheSources(titleId, episode.number, translation, list).catch(() => undefined);
    const source = list.find((s) => downloadable(s, quality));
    if (!source) {
      setMessage('Ошибка');
      return;
    }
    const task: DownloadTask = {
      title,
      src: source.src,
      anime_id: titleId,
      episode: episode.number,
      translation,
      quality,
      fragsDone: 0,
      fragsAll: 999,
    };
    dispatch(addDownloadTask(task));
    setOpen(false);
    setMessage('');
  };

  const button = (chosen: boolean) => (chosen ? 'diag-button accent' : 'diag-button');
  return (
    <div className="diag" onClick={() => setOpen(false)}>
      <div className="diag-window" onClick={(e) => e.stopPropagation()}>
        <div className="diag-header">
          <button className={tab === 'new' ? 'diag-button active' : 'diag-button'} onClick={() => setTab('new')}>
            <span className="material-symbols-rounded">download</span>
            Новая загрузка
          </button>
          <button className={tab === 'done' ? 'diag-button active' : 'diag-button'} onClick={() => setTab('done')}>
            <span className="material-symbols-rounded">download_done</span>
            Скачанное
          </button>
        </div>
        {tab === 'done' ? (
          <div className="diag-downloaded-list">
            {downloaded.map((r, i) => (
              <div className="diag-downloaded" key={i}>
                <span>{r.episode} эпизод</span>
                <span>
                  {r.translation}, {r.quality}p
                </span>
              </div>
            ))}
          </div>
        ) : (
          <div className="diag-body">
            <span className="diag-heading">Выберите озвучку:</span>
            <div className="diag-choices">
              {translations.map((t) => (
                <button key={t} className={button(t === translation)} onClick={() => setTranslation(t)}>
                  {t}
                </button>
              ))}
            </div>
            <span className="diag-heading">Выберите качество:</span>
            <div className="diag-choices no-scrollbar">
              {qualities.map((q, i) => (
                <button key={i} className={button(q === quality)} onClick={() => setQuality(q)}>
                  {q}p
                </button>
              ))}
            </div>
            <div className="diag-actions">
              <button className="diag-button" onClick={() => setOpen(false)}>
                Отмена
              </button>
              <button className="diag-button accent" onClick={() => void start()}>
                Скачать
              </button>
            </div>
            {message !== '' && <span className="loader_text">{message}</span>}
            <span className="beta_text">{BETA_NOTE}</span>
          </div>
        )}
      </div>
    </div>
  );
}
