import { useEffect, useState } from 'react';
import { useAppDispatch, useAppSelector } from '../core/hooks';
import { Spinner } from '../core/chrome';
import { addHomeBlock, selectHomePageLists, setPage } from '../core/commonSlice';
import { setRichPresence } from '../core/richPresence';
import { useCachedThenFresh } from '../core/useCachedThenFresh';
import { settings } from '../core/deployment';
import { fetchFilter, fetchPopularIds, fetchTitlesByIds, type Title } from './records';
import { TitleCard } from './TitleCard';
import { cacheTitles, loadHomeBlock, saveHomeBlock } from './titleCache';

export function columnsForWidth(width: number): number {
  if (width <= 500) return 1;
  if (width <= 900) return 2;
  if (width <= 1500) return 3;
  if (width <= 1900) return 4;
  return 5;
}

interface BlockSpec {
  block: number;
  title: string;
  load: () => Promise<Title[]>;
}

async function loadPopular(): Promise<Title[]> {
  const ids = await fetchPopularIds();
  return fetchTitlesByIds(ids);
}

export const homeBlocks: BlockSpec[] = [
  { block: 0, title: 'Сейчас смотрят', load: loadPopular },
  { block: 1, title: 'Доступно в 4К', load: () => fetchFilter('size=15&page=0&uhd=true') },
  { block: 2, title: 'Онгоинги', load: () => fetchFilter('size=15&page=0&score_start=7&status=ongoing&kind=tv') },
  { block: 3, title: 'Лучшее', load: () => fetchFilter('size=15&page=0&score_start=9') },
];

function HomeBlock({ spec, columns }: { spec: BlockSpec; columns: number }) {
  const dispatch = useAppDispatch();
  const block = useAppSelector(selectHomePageLists).find((b) => b.title === spec.title);
  // The store outlives the page: an answer that comes after it was left is still shown next time.
  const loading = useCachedThenFresh<Title[]>(
    {
      cached: () => loadHomeBlock(spec.block).then((cached) => cached || undefined),
      fresh: () => spec.load(),
      show: (animes) => dispatch(addHomeBlock({ title: spec.title, animes })),
      keep: (animes) => {
        saveHomeBlock(spec.block, animes);
        cacheTitles(animes);
      },
      wanted: () => true,
    },
    [dispatch, spec],
  );

  const cards = ((block?.animes ?? []) as Title[]).slice(0, columns * 2);
  return (
    <>
      <div className="index-page-block-title wl">
        {spec.title}
        {loading && <Spinner />}
      </div>
      <div className="index-block-content">
        {cards.map((anime, i) => (
          <TitleCard key={`${anime?.id}-${i}`} anime={anime} dispatch={dispatch} />
        ))}
      </div>
    </>
  );
}

export const PopularBlock = ({ columns }: { columns: number }) => <HomeBlock spec={homeBlocks[0]} columns={columns} />;
export const UhdBlock = ({ columns }: { columns: number }) => <HomeBlock spec={homeBlocks[1]} columns={columns} />;
export const OngoingBlock = ({ columns }: { columns: number }) => <HomeBlock spec={homeBlocks[2]} columns={columns} />;
export const BestBlock = ({ columns }: { columns: number }) => <HomeBlock spec={homeBlocks[3]} columns={columns} />;

export function HomePage() {
  const dispatch = useAppDispatch();
  const [width, setWidth] = useState(1024);

  useEffect(() => {
    setRichPresence('Смотрит аниме в 4К', `на ${settings.productSite}`).catch(() => {});
    const follow = () => setWidth(window.innerWidth);
    follow();
    window.addEventListener('resize', follow);
    return () => window.removeEventListener('resize', follow);
  }, []);

  const columns = columnsForWidth(width);
  return (
    <div className="index-block">
      <div className="index-page-block-title wl home-useful-title">Полезное</div>
      <div className="index-block-top-buttons home-top-buttons">
        <button onClick={() => dispatch(setPage({ page: 'watch-together-enter' }))}>Войти в совместный просмотр</button>
      </div>
      <PopularBlock columns={columns} />
      <UhdBlock columns={columns} />
      <OngoingBlock columns={columns} />
      <BestBlock columns={columns} />
    </div>
  );
}
