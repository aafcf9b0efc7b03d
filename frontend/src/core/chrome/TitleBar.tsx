import { useAppDispatch } from '../hooks';
import { appWindow } from '../bridge';
import { goBack, goForward, goHome } from '../navigation';
import { DownloadsIndicator } from './DownloadsIndicator';

function BarButton({ icon, onClick }: { icon: string; onClick: () => void }) {
  return (
    <button className="titlebar-button" onClick={onClick}>
      <span className="material-symbols-rounded">{icon}</span>
    </button>
  );
}

// Window calls that fail have nothing to show the user.
const quietly = (call: () => Promise<unknown>) => () => void call().catch(() => {});

/** The bar itself is the shell's drag region; presses on its buttons are not. */
export function TitleBar() {
  const dispatch = useAppDispatch();
  return (
    <div className="titlebar" data-shell-drag-region="">
      <div className="titlebar-left">
        <BarButton icon="arrow_back" onClick={() => dispatch(goBack())} />
        <BarButton icon="arrow_forward" onClick={() => dispatch(goForward())} />
        <BarButton icon="home" onClick={() => dispatch(goHome())} />
        <DownloadsIndicator />
      </div>
      <div className="titlebar-right">
        <BarButton icon="minimize" onClick={quietly(appWindow.minimize)} />
        <BarButton icon="stop" onClick={quietly(appWindow.toggleMaximize)} />
        <BarButton icon="close" onClick={quietly(appWindow.close)} />
      </div>
    </div>
  );
}
