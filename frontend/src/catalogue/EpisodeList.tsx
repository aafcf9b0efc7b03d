import { useState } from 'react';
import { useAppDispatch, useAppSelector } from '../core/hooks';
import { Spinner } from '../core/chrome';
import { selectCurrentAnime, selectInternetInfo, setPage, setPageProps } from '../core/commonSlice';
import { watchSave } from '../core/records';
import { useCachedThenFresh } from '../core/useCachedThenFresh';
import { episodeDownloadSlot } from './downloadSlot';
import { fetchEpisodes, titleIdOf, type Episode, type Title } from './records';
import { isTitleBlocked } from './region';
import { cacheEpisodes, getCachedEpisodes } from './titleCache';

interface MenuPosition {
  left: number;
  top: number;
}

function EpisodeRow({
  episode,
  index,
  titleId,
  setMenuOpen,
  setMenuPosition,
}: {
  episode: Episode;
  index: number;
  titleId: number;
  setMenuOpen: (f: (open: boolean) => boolean) => void;
  setMenuPosition: (p: MenuPosition) => void;
}) {
  const dispatch = useAppDispatch();
  const [dialogOpen, setDialogOpen] = useState(false);
  const slot = episodeDownloadSlot();
  const play = () => {
    dispatch(setPageProps({ id: titleId, watch_save: watchSave(titleId, episode.number, 0) }));
    dispatch(setPage({ page: 'player' }));
  };
  return (
    <div className="immersive-list-anime-page-episodes-episode" onClick={play}>
      <div className="ilap-episode-left">
        <span className="immersive-list-anime-page-episodes-episode-index">{index + 1}</span>
        <div className="ilap-episode-texts">
          <span className="immersive-list-anime-page-episodes-episode-title">{episode.number} эпизод</span>
          <span className="immersive-list-anime-page-episodes-episode-desc">
            {Array.isArray(episode.translations) ? episode.translations.length : 0} озвучек
          </span>
        </div>
      </div>
      <div className="ilap-episode-right" onClick={(e) => e.stopPropagation()}>
        {slot && <slot.Button episode={episode} setDialogOpen={setDialogOpen} />}
        <button
          className="ilap-episode-button"
          onClick={(e) => {
            const box = e.currentTarget.getBoundingClientRect();
            setMenuPosition({ left: box.left, top: box.top });
            setMenuOpen((open) => !open);
          }}
        >
          <span className="material-symbols-rounded">more_horiz</span>
        </button>
        {/* Fixed over the window when open; inside the right part it takes no place in
            the row, and its clicks stop here like the buttons'. */}
        {slot && <slot.Dialog episode={episode} open={dialogOpen} setOpen={setDialogOpen} />}
      </div>
    </div>
  );
}

export function EpisodeList() {
  const anime = useAppSelector(selectCurrentAnime) as Title | null | undefined;
  const internetInfo = useAppSelector(selectInternetInfo);
  const [menuOpen, setMenuOpen] = useState(false);
  const [menuPosition, setMenuPosition] = useState<MenuPosition>({ left: 0, top: 0 });
  const titleId = titleIdOf(anime);
  const [episodes, setEpisodes] = useState<Episode[]>([]);
  // Another title starts from no rows: those of the title before never show.
  const [shownId, setShownId] = useState(titleId);
  if (shownId !== titleId) {
    setShownId(titleId);
    setEpisodes([]);
  }
  const loading = useCachedThenFresh<Episode[]>(
    anime && titleId
      ? {
          cached: () => getCachedEpisodes(titleId).then((cached) => (cached.length > 0 ? cached : undefined)),
          fresh: () => fetchEpisodes(titleId),
          show: setEpisodes,
          keep: (list) => void cacheEpisodes(titleId, list),
        }
      : undefined,
    [anime],
  );

  const blocked = isTitleBlocked(internetInfo, anime);
  return (
    <div className="immersive-list-anime-page-episodes">
      {loading && (
        <div className="immersive-list-anime-page-episodes-loader">
          <Spinner size={33} color="#888" />
          <span className="loader_text">Эпизоды еще загружаются...</span>
        </div>
      )}
      {blocked ? (
        <div className="immersive-list-anime-page-episodes-loader">
          <span className="material-symbols-rounded episodes-blocked-icon">error</span>
          <span>Это аниме заблокировано в вашей стране :(</span>
        </div>
      ) : (
        episodes.map((episode, i) => (
          <EpisodeRow
            key={`${episode.ID ?? ''}-${i}`}
            episode={episode}
            index={i}
            titleId={titleId}
            setMenuOpen={setMenuOpen}
            setMenuPosition={setMenuPosition}
          />
        ))
      )}
      {menuOpen && (
        <div className="ilap-episode-context-menu" style={{ left: menuPosition.left - 180, top: menuPosition.top - 205 }}>
          <p className="loader_text">тут покашта нет кнопок :((</p>
          <p className="loader_text">но мы их добавим потом</p>
        </div>
      )}
    </div>
  );
}
