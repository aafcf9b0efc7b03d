// Joining a shared viewing from a pasted invitation: finds the title, then opens the
// shared player on the link's hub.
import { useState } from 'react';

import { useAppDispatch } from '../core/hooks';
import { fetchTitlesByIds } from '../catalogue';
import { shortLinkBase } from '../core/apiClient';
import { setCurrentAnime, setPage, setPageProps } from '../core/commonSlice';
import type { TitleRecord } from '../core/records';
import { logRequestError } from '../core/requestError';
import { useLatest } from '../core/useLatest';
import { parseInvitation } from './hubRules';

export const JOIN_HINT =
  '💡 Обратите внимание: функция совместного просмотра в ПК-приложении находится в стадии бета-тестирования. Для более стабильной работы можете использовать эту функцию через сайт или в приложении для Android.';
export const EXAMPLE_LINK = `${shortLinkBase}/watch_together/55701?hub=3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94`;

export function JoinWatchPage() {
  const dispatch = useAppDispatch();
  const [text, setText] = useState('');
  // Only the newest press counts, and none once the page is gone.
  const latest = useLatest();

  const joinFromLink = (typed: string) => {
    const invitation = parseInvitation(typed);
    if (!invitation) return;
    const current = latest();
    fetchTitlesByIds([invitation.id]).then(
      (list) => {
        if (!current()) return;
        const title = list[0] as TitleRecord | undefined;
        dispatch(setCurrentAnime(title));
        const id = Number(title?.id ?? 0);
        dispatch(setPageProps(invitation.hubId === undefined ? { id } : { id, hubId: invitation.hubId }));
        dispatch(setPage({ page: 'watch-together' }));
      },
      (e) => logRequestError(e),
    );
  };

  return (
    <div className="index-block">
      <div className="index-page-block-title wl">Войти в совместный просмотр</div>
      <div className="index-block-content folders-settings-block-content">
        <div className="folders_edit_el">
          <p className="folders_edit_title">Код / ссылка</p>
          <input
            className="settings-value-input search_input"
            placeholder={EXAMPLE_LINK}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          <button onClick={() => joinFromLink(text)}>Войти</button>
        </div>
      </div>
      <span className="download_page_hint">{JOIN_HINT}</span>
    </div>
  );
}
