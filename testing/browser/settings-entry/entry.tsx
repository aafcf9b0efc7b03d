// Mounts the settings page and the snake game with the real store, for browser tests
// against the fake service. The test sets window.__catalogueTest.

// First, so the global styles come before the pages' own.
import { mountEntry } from '../mountEntry';
import { useAppSelector } from '../../../frontend/src/core/hooks';
import * as slice from '../../../frontend/src/core/commonSlice';
import { SettingsPage } from '../../../frontend/src/settings';
import { SnakeGame } from '../../../frontend/src/snake';

function Root() {
  const page = useAppSelector(slice.selectCurrentPage);
  return (
    <div className="page">
      {page === 'settings' && <SettingsPage />}
      {page === 'snake' && <SnakeGame />}
    </div>
  );
}

mountEntry(<Root />, 'settings');
