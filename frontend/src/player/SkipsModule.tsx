// The watch/skip buttons over a skip mark, with the automatic choice after two equal
// choices in a row, and the manual jump-forward button.
import { useEffect, useRef, useState } from 'react';

import { useAppSelector } from '../core/hooks';
import { selectSkips } from '../core/commonSlice';
import { getSkipLastActions, getSkipTime, setSkipLastActions, type SkipAction } from '../core/persistence/preferences';
import type { PlaybackValues } from './engine';
import { autoSkipDelay, COUNTDOWN_STEP_MS, findSkipAt, SKIP_LEAD_SECONDS, type SkipMark } from './skips';

export interface SkipsModuleProps {
  visibility: number;
  time: number;
  duration: number;
  paused: boolean;
  waiting: boolean;
  live: PlaybackValues;
  seek: (target: number) => void;
  marks?: SkipMark[];
}

export function SkipsModule(props: SkipsModuleProps) {
  const stored = useAppSelector(selectSkips) as SkipMark[] | null | undefined;
  const marks = props.marks ?? stored ?? [];
  const [shownMark, setShownMark] = useState<SkipMark | undefined>();
  const [pending, setPending] = useState<SkipAction | ''>('');
  const [countdown, setCountdown] = useState(autoSkipDelay);
  const mod = useRef({
    offered: undefined as SkipMark | undefined,
    dismissed: new Set<unknown>(),
    offeredIds: [] as unknown[],
    lastActions: getSkipLastActions(),
    timer: null as ReturnType<typeof setInterval> | null,
  }).current;
  const latest = useRef(props);
  latest.current = props;

  const endCountdown = () => {
    if (mod.timer) clearInterval(mod.timer);
    mod.timer = null;
    setPending('');
  };

  const watch = (mark: SkipMark | undefined) => {
    if (!mark || mark.id === undefined) return;
    mod.dismissed.add(mark.id);
    setSkipLastActions(['no_skip', ...mod.lastActions.slice(0, 2)]);
  };
  const skip = (mark: SkipMark | undefined) => {
    if (!mark || mark.id === undefined) return;
    latest.current.seek(mark.to ?? 0);
    setSkipLastActions(['skip', ...mod.lastActions.slice(0, 2)]);
  };

  const startCountdown = (choice: SkipAction) => {
    endCountdown();
    setPending(choice);
    let left = autoSkipDelay;
    setCountdown(left);
    const mark = mod.offered;
    mod.timer = setInterval(() => {
      const { live } = latest.current;
      if (live.paused || !live.duration || !live.time || live.waiting || mod.offered !== mark) return;
      left -= COUNTDOWN_STEP_MS;
      setCountdown(left);
      if (left > 0) return;
      endCountdown();
      if (choice === 'skip') skip(mark);
      else watch(mark);
      mod.offered = undefined;
    }, COUNTDOWN_STEP_MS);
  };

  useEffect(() => {
    const t = props.time;
    if (!t || Number.isNaN(t)) return;
    const mark = findSkipAt(t, marks, SKIP_LEAD_SECONDS);
    if (!mark || mod.dismissed.has(mark.id)) {
      // Once playback has left the mark (a seek past it or back before it), a pending
      // automatic choice would jump away from where the user went.
      if (mod.timer) endCountdown();
      setShownMark(undefined);
      return;
    }
    if (mark !== mod.offered && !mod.offeredIds.includes(mark.id)) {
      setShownMark(mark);
      mod.offered = mark;
      mod.offeredIds.unshift(mark.id);
      const [a, b] = mod.lastActions;
      if (mod.lastActions.length >= 2 && a === b && (a === 'skip' || a === 'no_skip')) startCountdown(a);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the marks are looked up as the time moves; the module's state sits in a ref
  }, [props.time]);

  // eslint-disable-next-line react-hooks/exhaustive-deps -- the countdown ends with the module
  useEffect(() => () => endCountdown(), []);

  if (!shownMark) return null;
  const v = props.visibility;
  const overlay = (choice: SkipAction) =>
    pending === choice ? <span className="skips_module_countdown" style={{ width: `${(countdown / autoSkipDelay) * 100}%` }} /> : null;
  return (
    <div
      className="skips_module"
      style={{ bottom: v > 0 ? 160 : 50, opacity: v > 0 ? 1 : 0.5, pointerEvents: v > 0 ? 'auto' : 'none', zIndex: v > 0 ? 201 : 1 }}
    >
      <button
        className="skips_module_button"
        onClick={() => {
          endCountdown();
          watch(shownMark);
        }}
      >
        {overlay('no_skip')}
        <span>Смотреть заставку</span>
      </button>
      <button
        className="skips_module_button"
        onClick={() => {
          endCountdown();
          skip(shownMark);
        }}
      >
        {overlay('skip')}
        <span>Пропустить</span>
      </button>
    </div>
  );
}

export function ManualSkipButton({ seek, time }: { seek: (target: number) => void; time: number }) {
  const [seconds] = useState(() => {
    try {
      return getSkipTime();
    } catch (e) {
      console.error(e);
      return 80;
    }
  });
  return (
    <button className="player_bottom_button manual_skip" onClick={() => seek(time + seconds)}>
      <span className="material-symbols-rounded">fast_forward</span>
      <span>{`+${seconds} (сек)`}</span>
    </button>
  );
}
