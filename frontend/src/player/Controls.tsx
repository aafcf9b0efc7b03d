// Everything drawn over the video: the loader, the central buttons, the footer with
// volume, time, settings, timeline and the bottom row.
import { useState, type MouseEvent, type ReactNode } from 'react';

import { useAppDispatch, useAppSelector } from '../core/hooks';
import { Spinner } from '../core/chrome';
import {
  selectCurrentAnime,
  selectCurrentEpisode,
  selectCurrentEpisodes,
  selectCurrentQuality,
  selectCurrentTranslation,
  selectSkips,
  setCurrentEpisode,
} from '../core/commonSlice';
import { formatTime } from '../core/helpers';
import { settings } from '../core/deployment';
import type { PlaybackValues } from './engine';
import type { PlayerOperations } from './playerTypes';
import { findNextEpisode, roundSecond, type PlayerEpisode } from './playerRules';
import type { MenuState } from './SettingsMenu';
import { timelineHoverText, type SkipMark } from './skips';
import { ManualSkipButton } from './SkipsModule';

const isTime = (n: number) => typeof n === 'number' && !Number.isNaN(n);
const known = (n: number) => isTime(n) && n !== 0;

export function momentText(time: number, duration: number, titleName: string, episode: number | string): string {
  return [
    `Момент: ${formatTime(roundSecond(time))} / ${formatTime(roundSecond(duration))}`,
    `Аниме: ${titleName}`,
    `Эпизод: ${episode}`,
    `Смотри на ${settings.productSite}`,
  ].join('\n');
}

export function TimeDisplay({ time, duration, waiting }: { time: number; duration: number; waiting: boolean }) {
  const anime = useAppSelector(selectCurrentAnime);
  const episode = useAppSelector(selectCurrentEpisode);
  const loading = !known(duration) || !known(time) || waiting;
  const copy = () => {
    try {
      const text = momentText(time, duration, anime?.titles?.russian ?? '', episode?.number ?? '');
      navigator.clipboard?.writeText(text).catch(() => {});
    } catch (e) {
      console.error(e);
    }
  };
  return (
    <div className="time_display" onClick={copy}>
      {loading ? 'загрузка...' : `${formatTime(roundSecond(time))}/${formatTime(roundSecond(duration))}`}
    </div>
  );
}

interface Pointer {
  x: number;
  hover: boolean;
  drag: boolean;
}

/** Shared pointer handling of the timeline and the volume bar. */
function usePointerBar(onPick: (fraction: number) => void) {
  const [p, setP] = useState<Pointer>({ x: 0, hover: false, drag: false });
  const at = (e: MouseEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    return { x: e.clientX - box.left, width: box.width || 1 };
  };
  return {
    pointer: p,
    handlers: {
      onMouseMove: (e: MouseEvent<HTMLDivElement>) => {
        const { x, width } = at(e);
        setP((s) => ({ ...s, x }));
        if (p.drag) onPick(x / width);
      },
      onMouseEnter: () => setP((s) => ({ ...s, hover: true })),
      onTouchStart: () => setP((s) => ({ ...s, hover: true })),
      onMouseLeave: () => setP((s) => ({ ...s, hover: false, drag: false })),
      onTouchEnd: () => setP((s) => ({ ...s, hover: false, drag: false })),
      onMouseDown: () => setP((s) => ({ ...s, drag: true })),
      onMouseUp: () => setP((s) => ({ ...s, drag: false })),
      onClick: (e: MouseEvent<HTMLDivElement>) => {
        const { x, width } = at(e);
        onPick(x / width);
      },
    },
  };
}

function Timeline({ shown, seek }: { shown: PlaybackValues; seek: (t: number) => void }) {
  const marks = (useAppSelector(selectSkips) as SkipMark[] | null | undefined) ?? [];
  const [width, setWidth] = useState(1);
  const { pointer, handlers } = usePointerBar((f) => seek(shown.duration * f));
  const d = shown.duration;
  const pct = (n: number) => `${Math.max(0, Math.min(1, n)) * 100}%`;
  const hoverFraction = pointer.x / width;
  return (
    <div
      className="timeline"
      ref={(el) => {
        if (el && el.clientWidth && el.clientWidth !== width) setWidth(el.clientWidth);
      }}
      {...handlers}
    >
      <div className="timeline_buffered" style={{ width: pct(shown.bufferedEnd / d) }} />
      <div className="timeline_played" style={{ width: pct(shown.time / d) }} />
      {marks.map((m, i) => (
        <div key={String(m.id ?? i)} className="timeline_skip" style={{ left: pct(m.from / d), width: pct((m.to - m.from) / d) }} />
      ))}
      {pointer.hover && (
        <div className="timeline_cursor" style={{ width: pct(hoverFraction) }}>
          <span className="timeline_hover_text">{timelineHoverText(roundSecond(hoverFraction * d), marks)}</span>
        </div>
      )}
    </div>
  );
}

function VolumeGroup({ volume, setVolume }: { volume: number; setVolume: (v: number) => void }) {
  const { pointer, handlers } = usePointerBar((f) => setVolume(f * 100));
  return (
    <div className="volume_group">
      <button className="footer_button" onClick={() => setVolume(volume === 0 ? 75 : 0)}>
        <span className="material-symbols-rounded">{volume === 0 ? 'no_sound' : 'volume_up'}</span>
      </button>
      <div className="volume_bar" {...handlers}>
        <div className="volume_bar_fill" style={{ width: `${volume}%` }} />
        {pointer.hover && <div className="volume_bar_pointer" style={{ left: pointer.x }} />}
      </div>
    </div>
  );
}

function NextEpisodeButton() {
  const dispatch = useAppDispatch();
  const episode = useAppSelector(selectCurrentEpisode) as PlayerEpisode | null | undefined;
  const episodes = useAppSelector(selectCurrentEpisodes) as PlayerEpisode[] | null | undefined;
  const translation = useAppSelector(selectCurrentTranslation);
  const next = findNextEpisode(episode, episodes, translation?.title ?? '');
  if (!next)
    return (
      <button className="player_bottom_button next_episode" onClick={() => {}}>
        Эта серия - последняя
      </button>
    );
  return (
    <button className="player_bottom_button next_episode" onClick={() => dispatch(setCurrentEpisode(next))}>
      <span className="material-symbols-rounded">skip_next</span>
      <span>{`${next.number} серия`}</span>
    </button>
  );
}

function PlayerBottomRow({ seek, time, toggleMenu }: { seek: (t: number) => void; time: number; toggleMenu: (m: MenuState) => void }) {
  return (
    <div className="footer_row bottom_row">
      <div className="bottom_left">
        <button className="player_bottom_button" onClick={() => toggleMenu('episodes')}>
          <span className="material-symbols-rounded">horizontal_split</span>
          <span>Сезоны и серии</span>
        </button>
        <button className="player_bottom_button" onClick={() => toggleMenu('translations')}>
          <span className="material-symbols-rounded">language_japanese_kana</span>
          <span>Озвучки</span>
        </button>
      </div>
      <div className="bottom_right">
        <ManualSkipButton seek={seek} time={time} />
        <NextEpisodeButton />
      </div>
    </div>
  );
}

export interface ControlsProps {
  shown: PlaybackValues;
  live: PlaybackValues;
  ops: PlayerOperations;
  volume: number;
  menu: MenuState;
  setMenu: (m: MenuState) => void;
  /** Drawn in place of the episode and translation row (a shared viewing's follower). */
  bottomRow?: ReactNode;
}

export function Controls({ shown, live, ops, volume, menu, setMenu, bottomRow }: ControlsProps) {
  const quality = useAppSelector(selectCurrentQuality) as { quality?: number } | null | undefined;
  const ready = known(shown.duration) && known(shown.time) && !shown.waiting;
  const loading = !known(shown.duration) || !isTime(shown.time) || shown.waiting;
  const q = Number(quality?.quality);
  const badge = q === 2160 ? '4K' : q === 720 || q === 1080 ? 'HD' : '';
  const toggleMenu = (view: MenuState) => setMenu(menu ? '' : view);
  return (
    <>
      <div className="player_loader">{loading && <Spinner size={23} color="#eee" />}</div>
      <div className="player_controls" style={{ opacity: shown.visibility }}>
        <div className="player_click_area" onClick={ops.togglePlay}>
          {ready && (
            <div className="player_center" onClick={(e) => e.stopPropagation()}>
              <button className="center_button jump" onClick={() => ops.seek(live.time - 10)}>
                <span className="material-symbols-rounded">replay_10</span>
              </button>
              <button className="center_button" onClick={ops.togglePlay}>
                <span className="material-symbols-rounded">{shown.paused ? 'play_arrow' : 'pause'}</span>
              </button>
              <button className="center_button jump" onClick={() => ops.seek(live.time + 10)}>
                <span className="material-symbols-rounded">forward_10</span>
              </button>
            </div>
          )}
        </div>
        <div className="player_footer">
          <div className="footer_row">
            <VolumeGroup volume={volume} setVolume={ops.setVolume} />
            <TimeDisplay time={shown.time} duration={shown.duration} waiting={shown.waiting} />
            <div className="footer_right">
              <button className="footer_button settings_button" onClick={() => toggleMenu('menu')}>
                <span className="material-symbols-rounded">settings</span>
                {badge && <span className="quality_badge">{badge}</span>}
              </button>
              {/* Offered only where the web view has picture-in-picture. */}
              {document.pictureInPictureEnabled && (
                <button className="footer_button" onClick={ops.togglePictureInPicture}>
                  <span className="material-symbols-rounded">picture_in_picture</span>
                </button>
              )}
              <button className="footer_button" onClick={() => ops.toggleFullscreen()}>
                <span className="material-symbols-rounded">fullscreen</span>
              </button>
            </div>
          </div>
          <Timeline shown={shown} seek={ops.seek} />
          {bottomRow ?? <PlayerBottomRow seek={ops.seek} time={shown.time} toggleMenu={toggleMenu} />}
        </div>
      </div>
    </>
  );
}
