// Stand-in root until the real one arrives: the chrome and the transition page around an
// empty page area.
import { useAppSelector } from './hooks';
import { selectCurrentPage, selectFullscreen, selectUserInfo } from '../core/commonSlice';
import { LoadingPage, Navigation, TitleBar } from '../core/chrome';

const noSideBar = new Set(['player', 'watch-together']);

export function TemporaryRoot() {
  const fullscreen = useAppSelector(selectFullscreen);
  const page = useAppSelector(selectCurrentPage);
  const user = useAppSelector(selectUserInfo);
  return (
    <>
      {!fullscreen && <TitleBar />}
      {user && (
        <div className="page">
          {!noSideBar.has(page) && <Navigation />}
          {page === 'loading' ? <LoadingPage /> : <div className="page-area" data-page={page} />}
        </div>
      )}
    </>
  );
}
