import { useState } from 'react';
import { useAppDispatch } from '../core/hooks';
import { fetchSavesHistory, fetchTitlesByIds, sameId, type SaveRecord, type Title } from '../catalogue';
import { setCurrentAnime } from '../core/commonSlice';
import { formatTime } from '../core/helpers';
import { watchSave } from '../core/records';
import { openPage } from '../core/navigation';
import { useCachedThenFresh } from '../core/useCachedThenFresh';
import { loadHistory, saveHistory, type HistoryCache } from './libraryCache';
import { TabHeading } from './TabHeading';

/** The progress bar's width in per cent, or nothing when the length is unknown. */
export function progressPercent(save: SaveRecord): number | undefined {
  const time = Number(save.time);
  const duration = Number(save.duration);
  if (!(duration > 0) || !Number.isFinite(time)) return undefined;
  return Math.min(100, Math.max(0, (time / duration) * 100));
}

function HistoryElement({ save, title }: { save: SaveRecord; title: Title | undefined }) {
  const dispatch = useAppDispatch();
  const percent = progressPercent(save);
  const resume = () => {
    // The player plays the store's current title: make it this save's title, never the
    // one of whatever title page was open last.
    dispatch(setCurrentAnime(title ?? undefined));
    dispatch(
      openPage('player', {
        id: Number(save.anime_id),
        watch_save: watchSave(save.episode?.anime_id, save.episode?.number, save.time),
      }),
    );
  };
  return (
    <div className="history_el" onClick={resume}>
      {percent !== undefined && <div className="history_el_b" style={{ width: `${percent}%` }} />}
      <div
        className="history_el_poster"
        style={title?.poster ? { backgroundImage: `url(${JSON.stringify(title.poster)})` } : undefined}
      />
      <div className="history_el_info">
        <span className="history_el_name">{title?.titles?.russian ?? ''}</span>
        <span className="history_el_episode">{`${save.episode?.number ?? ''} эпизод, ${save.translation ?? ''}`}</span>
      </div>
      <span className="history_el_times">
        {formatTime(save.time)}
        <span className="history_el_slash">/</span>
        {formatTime(save.duration)}
      </span>
    </div>
  );
}

export function HistoryTab() {
  const [history, setHistory] = useState<SaveRecord[]>([]);
  const [animes, setAnimes] = useState<Title[]>([]);
  const loading = useCachedThenFresh<Partial<HistoryCache>>(
    {
      cached: loadHistory,
      fresh: async (part) => {
        const saves = await fetchSavesHistory();
        part({ history: saves });
        // Every save's title, in order and with repeats, in one request.
        const titles = saves.length > 0 ? await fetchTitlesByIds(saves.map((s) => String(s?.anime_id ?? ''))) : [];
        return { history: saves, animes: titles };
      },
      show: (shown) => {
        if (shown.history) setHistory(shown.history);
        if (shown.animes) setAnimes(shown.animes);
      },
      keep: (answer) => void saveHistory(answer.history, answer.animes),
      perAccount: true,
    },
    [],
  );

  return (
    <>
      <TabHeading text="История просмотра" loading={loading} />
      <div className="history_list">
        {history.map((save, i) => (
          <HistoryElement key={`${save?.ID}-${i}`} save={save} title={animes.find((t) => sameId(t?.id, save?.anime_id))} />
        ))}
      </div>
    </>
  );
}
