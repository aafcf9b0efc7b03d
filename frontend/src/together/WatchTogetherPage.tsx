// Shared viewing: the player page beside a chat and member list, joined to a hub. Every
// member reports its state each second; a follower is brought to the owner's position,
// pause state, episode and translation with each hub state.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useStore } from 'react-redux';

import { useAppSelector } from '../core/hooks';
import type { RootState } from '../core/store';
import {
  selectCurrentAnime,
  selectCurrentEpisode,
  selectCurrentTranslation,
  selectFullscreen,
  selectUserInfo,
  setCurrentEpisode,
  setCurrentTranslation,
} from '../core/commonSlice';
import { PlayerPage, type EventsSocketRef, type PlayerEpisode, type PlayerHandle } from '../player';
import {
  addChatLine,
  chatFrame,
  followSteps,
  hubSocketUrl,
  invitationLink,
  isFollower,
  myDataFrame,
  newHubKey,
  type ChatLine,
  type HubMessage,
  type HubState,
} from './hubRules';
import { createHubSocket, type HubSocket } from './hubSocket';
import { SidePanel } from './SidePanel';
import './together.css';

export const STATE_PERIOD_MS = 1000;
export const COPY_FAILED = 'Ошибка!';

function FollowerRow({ owner }: { owner: string | undefined }) {
  return (
    <div className="footer_ui_row bottom_row">
      <div />
      <div className="bottom_row_episodes bottom_row_part no350">
        <span className="material-symbols-rounded">supervisor_account</span>
        <span>{`Плеером управляет ${owner ?? '...'}`}</span>
      </div>
      <div />
    </div>
  );
}

export function WatchTogetherPage({ wsRef }: { wsRef: EventsSocketRef }) {
  const store = useStore<RootState>();
  const now = () => store.getState().common.common;
  const user = useAppSelector(selectUserInfo);
  const fullscreen = useAppSelector(selectFullscreen);
  const player = useRef<PlayerHandle>(null);

  const [hub, setHub] = useState<HubState | null>(null);
  const [follower, setFollower] = useState(true);
  const [lines, setLines] = useState<ChatLine[]>([]);
  const [text, setText] = useState('');
  const chatFocused = useRef(false);

  const hubKey = useRef<string | undefined>(undefined);
  const getHubKey = () => {
    if (hubKey.current === undefined) {
      const given = (now().pageProps as { hubId?: unknown } | undefined)?.hubId;
      hubKey.current = typeof given === 'string' && given ? given : newHubKey();
    }
    return hubKey.current;
  };

  // Reads the page as it is when the state arrives, not as it was when the socket opened.
  const followOwner = (state: HubState) => {
    const p = player.current;
    if (!p) return;
    const c = now();
    const steps = followSteps(state, {
      username: c.userInfo?.username,
      time: p.live.time,
      paused: p.live.paused,
      episode: c.currentEpisode as PlayerEpisode | null | undefined,
      translation: c.currentTranslation,
      episodes: c.currentEpisodes as PlayerEpisode[] | null | undefined,
    });
    if (steps.seek !== undefined) p.ops.seek(steps.seek);
    if (steps.play === true) p.ops.play();
    else if (steps.play === false) p.ops.pause();
    if (steps.episode) store.dispatch(setCurrentEpisode(steps.episode));
    if (steps.translation) store.dispatch(setCurrentTranslation(steps.translation));
  };

  const onHubMessage = (m: HubMessage) => {
    if (m.key === 'hub_info') {
      setHub(m.value);
      setFollower(isFollower(m.value, now().userInfo?.username));
      followOwner(m.value);
    } else setLines((l) => addChatLine(l, m.value));
  };
  const onHubMessageRef = useRef(onHubMessage);
  onHubMessageRef.current = onHubMessage;

  // Connects once the user is known; leaving the page ends the connection for good.
  const hubSocket = useRef<HubSocket | null>(null);
  const userKnown = !!user;
  useEffect(() => {
    if (!userKnown) return;
    const socket = createHubSocket(() => hubSocketUrl(getHubKey()), (m) => onHubMessageRef.current(m));
    hubSocket.current = socket;
    void socket.connect();
    return () => {
      socket.stop();
      if (hubSocket.current === socket) hubSocket.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one connection per page; the link is read again at each reconnect
  }, [userKnown]);
  const openSocket = () => (hubSocket.current?.open ? hubSocket.current : null);

  // State reports, restarted with each change of title, episode or translation.
  const titleId = useAppSelector(selectCurrentAnime)?.id;
  const number = useAppSelector(selectCurrentEpisode)?.number;
  const trTitle = useAppSelector(selectCurrentTranslation)?.title ?? '';
  useEffect(() => {
    const timer = setInterval(() => {
      const p = player.current;
      const socket = openSocket();
      if (!p || !(p.live.time > 0) || !socket) return;
      const c = now();
      socket.send(myDataFrame(getHubKey(), p.live.paused, p.live.time, c.currentAnime, c.currentEpisode, c.currentTranslation?.title ?? ''));
    }, STATE_PERIOD_MS);
    return () => clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the timer reads the store and the hub key when it fires
  }, [titleId, number, trTitle]);

  const sendChatMessage = () => {
    const line = text.trim();
    const socket = openSocket();
    if (!line || !socket) return;
    setText('');
    socket.send(chatFrame(getHubKey(), line));
  };

  const copyInvitation = () => {
    const failed = (e: unknown) => {
      console.error(e);
      window.alert(COPY_FAILED);
    };
    try {
      navigator.clipboard.writeText(invitationLink(now().currentAnime?.id, getHubKey())).catch(failed);
    } catch (e) {
      failed(e);
    }
  };

  const setChatFocus = useCallback((focused: boolean) => {
    chatFocused.current = focused;
  }, []);
  const keysHeld = useCallback(() => chatFocused.current, []);

  return (
    <div className="wt_page">
      <div className={fullscreen ? 'video_container video_container_wt fullscreen' : 'video_container video_container_wt'}>
        <PlayerPage
          wsRef={wsRef}
          handle={player}
          bottomRow={follower ? <FollowerRow owner={hub?.owner} /> : undefined}
          keysHeld={keysHeld}
        />
      </div>
      <SidePanel
        hub={hub}
        copyInvitation={copyInvitation}
        lines={lines}
        text={text}
        setText={setText}
        send={sendChatMessage}
        setFocus={setChatFocus}
      />
    </div>
  );
}
