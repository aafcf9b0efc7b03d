// Fullscreen through the shell, shared by both player pages: leaving maximise first, so
// the window returns to its size when fullscreen ends.
import type { AppDispatch } from '../core/store';
import { appWindow } from '../core/bridge';
import { setFullscreen } from '../core/commonSlice';
import { errorText } from '../core/persistence/jsonFile';

export async function toggleShellFullscreen(isFullscreen: boolean, dispatch: AppDispatch): Promise<void> {
  try {
    if (isFullscreen) {
      await appWindow.setFullscreen(false);
      dispatch(setFullscreen(false));
      return;
    }
    await appWindow.unmaximize().catch((e) => console.error(errorText(e)));
    await appWindow.setFullscreen(true);
    dispatch(setFullscreen(true));
  } catch (e) {
    console.error(errorText(e));
  }
}
