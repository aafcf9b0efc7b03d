import { useAppDispatch, useAppSelector } from '../hooks';
import { downloadsLabel } from '../helpers';
import { openPage } from '../navigation';
import { selectDownloadTasks } from '../videosSlice';

export function DownloadsIndicator() {
  const dispatch = useAppDispatch();
  const running = useAppSelector((s) => selectDownloadTasks(s).filter((t) => t.done !== true).length);
  if (running === 0) return null;
  return (
    <button className="titlebar-button titlebar-downloads" onClick={() => dispatch(openPage('my', { tab: 'downloads' }))}>
      <span className="loader_horiz" />
      <span className="titlebar-text">{downloadsLabel(running)}</span>
    </button>
  );
}
