// Mounts the catalogue pages with the real store, so browser tests can drive them before
// (and independently of) the application root. The test sets window.__catalogueTest.

// First, so the global styles come before the pages' own.
import { mountEntry } from '../mountEntry';
import { useAppSelector } from '../../../frontend/src/core/hooks';
import { LoadingPage } from '../../../frontend/src/core/chrome';
import * as slice from '../../../frontend/src/core/commonSlice';
import { HomePage, SearchPage, TitlePage } from '../../../frontend/src/catalogue';
import { darkenColor, isTitleBlocked } from '../../../frontend/src/catalogue/region';
import { LibraryPage } from '../../../frontend/src/library';

declare global {
  interface Window {
    __catalogue: { darkenColor: typeof darkenColor; isTitleBlocked: typeof isTitleBlocked };
  }
}

function Root() {
  const page = useAppSelector(slice.selectCurrentPage);
  return (
    <div className="page">
      {page === 'loading' && <LoadingPage />}
      {page === 'index' && <HomePage />}
      {page === 'search' && <SearchPage />}
      {page === 'anime' && <TitlePage />}
      {page === 'my' && <LibraryPage />}
      {!['loading', 'index', 'search', 'anime', 'my'].includes(page) && <div className="page-area" data-page={page} />}
    </div>
  );
}

window.__catalogue = { darkenColor, isTitleBlocked };
mountEntry(<Root />);
