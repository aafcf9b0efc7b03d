// The outside service's own player in an iframe; its window messages become progress saves.
import { useEffect, useRef, useState } from 'react';

import { useAppDispatch, useAppSelector } from '../core/hooks';
import { apiClient } from '../core/apiClient';
import { selectCurrentAnime, selectFullscreen } from '../core/commonSlice';
import { logRequestError } from '../core/requestError';
import { PROGRESS_PERIOD_MS } from './playerTypes';
import { toggleShellFullscreen } from './fullscreen';
import { progressSave } from './playerRules';
import './player.css';

export const DEFAULT_IFRAME_TRANSLATION = 'Русский';

// The outside player runs as a page of its own origin, but may not navigate the window
// that holds it: the whole client lives in that one page, and a page put in its place
// (an advert's, say) has no title bar and no way back.
export const IFRAME_SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-presentation';

/** Only web addresses may become the iframe's source; "//host/..." means https. */
export function iframeAddress(text: unknown): string {
  if (typeof text !== 'string') return '';
  const candidate = text.trim().startsWith('//') ? 'https:' + text.trim() : text.trim();
  try {
    const u = new URL(candidate);
    return u.protocol === 'https:' || u.protocol === 'http:' ? u.href : '';
  } catch {
    return '';
  }
}

interface Reported {
  time: number;
  duration: number;
  episode: number;
  translation: string;
}

export function applyPlayerMessage(values: Reported, data: unknown): Reported {
  if (!data || typeof data !== 'object') return values;
  const { key, value } = data as { key?: unknown; value?: unknown };
  if (key === 'kodik_player_time_update') return { ...values, time: Number(value) };
  if (key === 'kodik_player_duration_update') return { ...values, duration: Number(value) };
  if (key === 'kodik_player_current_episode' && value && typeof value === 'object') {
    const v = value as { episode?: unknown; translation?: { title?: unknown } };
    const next = { ...values, episode: Number(v.episode) };
    if (v.translation && typeof v.translation.title === 'string') next.translation = v.translation.title;
    return next;
  }
  return values;
}

export function IframePlayerPage() {
  const dispatch = useAppDispatch();
  const anime = useAppSelector(selectCurrentAnime);
  const fullscreen = useAppSelector(selectFullscreen);
  const [address, setAddress] = useState('');
  const frame = useRef<HTMLIFrameElement>(null);
  const reported = useRef<Reported>({ time: 0, duration: 0, episode: 1, translation: DEFAULT_IFRAME_TRANSLATION });
  const titleRef = useRef(anime);
  titleRef.current = anime;
  const titleId = anime?.id;

  useEffect(() => {
    if (titleId === undefined) return;
    let current = true;
    apiClient
      .get(`videos/kodiklink/${titleId}`)
      .then((res) => {
        if (!current) return;
        const url = iframeAddress(res.data);
        if (url) setAddress(url);
      })
      .catch((e) => logRequestError(e));
    return () => {
      current = false;
    };
  }, [titleId]);

  useEffect(() => {
    const onMessage = (e: MessageEvent) => {
      // Only the embedded player's own window speaks for it.
      if (!frame.current || e.source !== frame.current.contentWindow) return;
      reported.current = applyPlayerMessage(reported.current, e.data);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, []);

  useEffect(() => {
    const timer = setInterval(() => {
      const r = reported.current;
      if (!(r.time > 0)) return;
      apiClient
        .post('episodes/saves/save', progressSave(titleRef.current, r.episode || 0, r.translation, r.time, r.duration))
        .catch(() => {});
    }, PROGRESS_PERIOD_MS);
    return () => clearInterval(timer);
  }, [titleId]);

  const toggleFullscreen = () => toggleShellFullscreen(fullscreen, dispatch);

  return (
    <>
      {address && (
        <iframe
          ref={frame}
          className={fullscreen ? 'iframe_player fullscreen' : 'iframe_player'}
          src={address}
          allow="fullscreen"
          allowFullScreen
          sandbox={IFRAME_SANDBOX}
        />
      )}
      <div className="iframe_player_overlay">
        <div className="iframe_fullscreen_area" onClick={toggleFullscreen} />
      </div>
    </>
  );
}
