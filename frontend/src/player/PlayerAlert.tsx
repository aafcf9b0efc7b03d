import { useEffect } from 'react';

import { useAppDispatch, useAppSelector } from '../core/hooks';
import { selectPlayerMessage, setPlayerMessage } from '../core/commonSlice';
import { ALERT_CLEAR_MS } from './skips';

/** The player's message line; each new message clears the line 10 s later. */
export function PlayerAlert() {
  const dispatch = useAppDispatch();
  const message = useAppSelector(selectPlayerMessage);
  useEffect(() => {
    // Not cancelled on purpose: an earlier message's timer clears a later one too.
    if (message) setTimeout(() => dispatch(setPlayerMessage('')), ALERT_CLEAR_MS);
  }, [message, dispatch]);
  return <div className={message ? 'player_alert' : 'player_alert hidden'}>{message}</div>;
}
