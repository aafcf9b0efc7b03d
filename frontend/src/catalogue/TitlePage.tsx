import { FastAverageColor } from 'fast-average-color';
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'react-redux';
import { useAppDispatch, useAppSelector } from '../core/hooks';
import type { RootState } from '../core/store';
import { shortLinkBase } from '../core/apiClient';
import { openPath } from '../core/bridge';
import { Spinner } from '../core/chrome';
import { selectCurrentAnime, selectInternetInfo, selectPageProps, setCurrentAnime } from '../core/commonSlice';
import { cleanDescription } from '../core/helpers';
import { useCachedThenFresh } from '../core/useCachedThenFresh';
import { EpisodeList } from './EpisodeList';
import { fetchTitlesByIds, sameId, titleIdOf, type Title } from './records';
import { darkenColor, isTitleBlocked, proxiedPoster } from './region';
import { cacheTitle, getCachedTitle } from './titleCache';
import { TitleMenu } from './TitleMenu';
import { WatchButton } from './WatchButton';

const BLACK = '#000000';

/** The year of a season text such as "fall_2023". */
export const seasonYear = (season: string | undefined) => (season ? (season.split('_')[1] ?? '') : '');

/** Loads the record of the page's id: the cache first, then the service. */
function useTitleRecord() {
  const dispatch = useAppDispatch();
  const props = useAppSelector(selectPageProps) as { id?: unknown } | undefined;
  const current = useAppSelector(selectCurrentAnime);
  const store = useStore<RootState>();
  const currentRef = useRef(current);
  currentRef.current = current;

  const id = props?.id;
  const asks = id !== undefined && id !== null && id !== '' && !(currentRef.current && sameId(currentRef.current.id, id));
  useCachedThenFresh<Title>(
    asks
      ? {
          cached: () => getCachedTitle(Number(id)).then((cached) => cached || undefined),
          fresh: () => fetchTitlesByIds([Number(id)]).then((list) => list[0] || undefined),
          show: (title) => dispatch(setCurrentAnime(title)),
          keep: (title) => void cacheTitle(title),
          // A late answer must not replace the record of a title opened since, also when it
          // was opened on a new title page after this one was left; while the page's id
          // stays, the record still serves the pages opened from it.
          wanted: () => sameId((selectPageProps(store.getState()) as { id?: unknown } | undefined)?.id, id),
        }
      : undefined,
    [props, dispatch, store],
  );
}

function usePosterColour(poster: string | undefined, image: React.RefObject<HTMLImageElement>) {
  const [colour, setColour] = useState(BLACK);
  useEffect(() => {
    const img = image.current;
    if (!poster || !img) return;
    const fac = new FastAverageColor();
    let live = true;
    const measure = () => {
      if (!live) return;
      try {
        const result = fac.getColor(img);
        setColour(!result.error && result.hex ? result.hex : BLACK);
      } catch {
        setColour(BLACK);
      }
    };
    if (img.complete && img.naturalWidth > 0) measure();
    else img.addEventListener('load', measure, { once: true });
    return () => {
      live = false;
      img.removeEventListener('load', measure);
      fac.destroy();
    };
  }, [poster, image]);
  return colour;
}

export function TitlePage() {
  useTitleRecord();
  const anime = useAppSelector(selectCurrentAnime) as Title | null | undefined;
  const internetInfo = useAppSelector(selectInternetInfo);
  const [enlarged, setEnlarged] = useState(false);
  const poster = useRef<HTMLImageElement>(null);
  const colour = usePosterColour(anime?.poster || undefined, poster);

  if (!anime) {
    return (
      <div className="immersive-list-placeholder">
        <Spinner size={77} color="#aaa" />
      </div>
    );
  }

  const id = titleIdOf(anime);
  const posterUrl = anime.poster ? proxiedPoster(anime.poster) : undefined;
  const description = cleanDescription(anime.description);
  const genres = (Array.isArray(anime.genres) ? anime.genres : []).slice(0, 2).map((g) => g?.name).join('/');
  const blocked = isTitleBlocked(internetInfo, anime);
  return (
    <div className="immersive-list">
      <div
        className="immersive-list-bg"
        style={{ background: `linear-gradient(180deg, ${darkenColor(colour, 30)} 36%, #171717)` }}
      />
      <div
        className="immersive-list-anime-page-title-content"
        style={{ background: `linear-gradient(180deg, ${darkenColor(colour, 30)}, ${darkenColor(colour, 33)})` }}
      >
        {posterUrl && (
          <img
            ref={poster}
            key={posterUrl}
            className="immersive-list-anime-poster"
            src={posterUrl}
            crossOrigin="anonymous"
            alt=""
            onClick={() => setEnlarged((e) => !e)}
          />
        )}
        <div className="title-content">
          <div className="title-content-tags">
            <span className="title-content-tags-uhd">{anime.uhd === true ? '4K' : 'HD'}</span>
            <span className="title-content-tags-tag">{genres}</span>
            <span className="title-content-tags-tag">{seasonYear(anime.season)}</span>
          </div>
          <p className="title-content-title">{anime.titles?.russian}</p>
          <p className="title-content-desc">{description !== '' ? description : 'Нет описания'}</p>
          <div className="horizontal_buttons">
            {blocked ? (
              <p className="ban_alert">Данное аниме недоступно для просмотра в России и странах СНГ</p>
            ) : (
              <>
                <WatchButton titleId={id} />
                <button className="watch_button2" onClick={() => openPath(`${shortLinkBase}/anime/${id}`).catch((e) => console.error(e))}>
                  Открыть на сайте
                </button>
                <TitleMenu key={id} anime={anime} />
              </>
            )}
          </div>
        </div>
      </div>
      {posterUrl && (
        <div
          className={enlarged ? 'immersive-list-anime-poster-full-view-cont' : 'immersive-list-anime-poster-full-view-cont hidden'}
          onClick={() => setEnlarged((e) => !e)}
        >
          <img className="immersive-list-anime-poster-full-view" src={posterUrl} crossOrigin="anonymous" alt="" />
        </div>
      )}
      <EpisodeList />
    </div>
  );
}
