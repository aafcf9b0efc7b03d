import { useEffect, useState } from 'react';

import { useAppSelector } from '../core/hooks';
import { selectCurrentAnime } from '../core/commonSlice';
import type { EpisodeRecord } from '../core/records';
import { selectDownloadTasks } from '../core/videosSlice';
import { runningTaskOf, taskPercent } from './progress';
import { loadDownloadedEpisodes } from './records';

export interface DownloadButtonProps {
  episode: EpisodeRecord;
  setDialogOpen: (open: boolean) => void;
  /** The row's dialog flag, when the row hands it over; the click then toggles it. */
  open?: boolean;
}

export function DownloadButton({ episode, setDialogOpen, open = false }: DownloadButtonProps) {
  const anime = useAppSelector(selectCurrentAnime);
  const tasks = useAppSelector(selectDownloadTasks);
  const [downloaded, setDownloaded] = useState(false);
  const titleId = anime?.id;

  useEffect(() => {
    let current = true;
    loadDownloadedEpisodes().then((records) => {
      if (current) setDownloaded(records.some((r) => r.anime_id === titleId && r.episode === episode.number));
    });
    return () => {
      current = false;
    };
  }, [tasks, titleId, episode.number]);

  const running = anime ? runningTaskOf(tasks, anime, episode) : undefined;
  return (
    <button
      className="ilap-episode-button"
      onClick={(e) => {
        e.stopPropagation();
        setDialogOpen(!open);
      }}
    >
      {running ? (
        <span className="download_button_text">{taskPercent(running)}%</span>
      ) : downloaded ? (
        <span className="material-symbols-rounded downloaded">download_done</span>
      ) : (
        <span className="material-symbols-rounded">download</span>
      )}
    </button>
  );
}
