// Asks the updater once per page load; when an update is published it takes the place
// of everything below the title bar, installs it and lists the steps. A failed download
// or install shows its error line for a moment and gives the pages back.
import { useEffect, useReducer, useRef, type ReactNode } from 'react';

import { checkUpdate, downloadAndInstall, restartApp } from '../bridge';
import { logoImage, Spinner } from '../chrome';
import { FAILED, initialUpdateState, updateReducer } from './updateSteps';
import '../auth/auth.css';
import './update.css';

export const FAILURE_SHOWN_MS = 3000;

export function UpdateScreen({ children }: { children: ReactNode }) {
  const [state, dispatch] = useReducer(updateReducer, initialUpdateState);
  const asked = useRef(false);

  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    void (async () => {
      let update;
      try {
        update = await checkUpdate();
      } catch (e) {
        console.error('ch', e);
        return;
      }
      if (!update) return;
      dispatch({ type: 'found' });
      console.log(`found update ${update.version} from ${update.date} with notes ${update.body}`);
      try {
        await downloadAndInstall(update, (event) => {
          if (event.event === 'Started') console.log(`started downloading ${event.data.contentLength} bytes`);
          dispatch({ type: 'progress', event });
        });
      } catch (e) {
        // The updater does not offer this version again until the next start.
        console.error(e);
        dispatch({ type: 'failed' });
        setTimeout(() => dispatch({ type: 'dismissed' }), FAILURE_SHOWN_MS);
        return;
      }
      try {
        await restartApp();
      } catch (e) {
        console.error(e);
      }
    })();
  }, []);

  if (!state.updating) return <>{children}</>;
  return (
    <div className="auth_container">
      <img src={logoImage} alt="logo" className="logo" />
      <div className="update_container_2">
        {state.failed ? (
          <div className="update_error">{FAILED}</div>
        ) : (
          <div className="update_container_3">
            <Spinner />
            <span>{state.status}...</span>
          </div>
        )}
        {state.doneSteps.map((step) => (
          <div className="update_step" key={step}>
            <span className="material-symbols-rounded">check</span>
            {step}
          </div>
        ))}
      </div>
    </div>
  );
}
