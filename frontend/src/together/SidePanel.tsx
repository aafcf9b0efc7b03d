// The panel beside the shared player: the chat and the member list with the invitation.
import { useEffect, useRef, useState } from 'react';

import { formatTime } from '../core/helpers';
import type { ChatLine, HubMember, HubState } from './hubRules';

export type PanelTab = 'chat' | 'members';

function MemberCard({ member, owner }: { member: HubMember; owner: string | undefined }) {
  const d = member.watch_data ?? {};
  return (
    <div className="wt_members_member">
      {member.username === owner && <span className="wt_member_creator">Создатель</span>}
      <div>
        <span className="wt_member_username">{member.username}</span> <span className="wt_member_time">{formatTime(d.time ?? 0)}</span>
      </div>
      <div className="wt_member_info">{`${d.episode ?? ''} эп, ${d.translation ?? ''}${d.is_paused ? ', на паузе' : ''}`}</div>
    </div>
  );
}

function MembersTab({ hub, copyInvitation }: { hub: HubState | null; copyInvitation: () => void }) {
  return (
    <div className="wt_menu_content members">
      {(hub?.users ?? []).map((m, i) => (
        <MemberCard key={`${m.username}-${i}`} member={m} owner={hub?.owner} />
      ))}
      <button onClick={copyInvitation}>
        Скопировать приглашение
      </button>
    </div>
  );
}

interface ChatProps {
  lines: ChatLine[];
  text: string;
  setText: (text: string) => void;
  send: () => void;
  setFocus: (focused: boolean) => void;
}

function ChatTab({ lines, text, setText, send, setFocus }: ChatProps) {
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (list.current) list.current.scrollTop = 9999;
  }, [lines]);
  // A tab switch removes the input without a blur.
  useEffect(() => () => setFocus(false), [setFocus]);
  return (
    <div className="wt_menu_content chat">
      <div className="wt_chat_messages" ref={list}>
        {lines.map((l) => (
          <div key={String(l.ID)} className="wt_members_member wt_chat_message">
            <span className="wt_member_time">{l.user_name}</span>
            <div className="wt_member_info">{l.text}</div>
          </div>
        ))}
      </div>
      <div className="wt_chat_new_message">
        <input
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyUp={(e) => e.key.toLowerCase() === 'enter' && send()}
          onFocus={() => setFocus(true)}
          onBlur={() => setFocus(false)}
        />
        <button onClick={send}>
          <span className="material-symbols-rounded">arrow_forward</span>
        </button>
      </div>
    </div>
  );
}

export interface SidePanelProps extends ChatProps {
  hub: HubState | null;
  copyInvitation: () => void;
}

export function SidePanel({ hub, copyInvitation, ...chat }: SidePanelProps) {
  const [tab, setTab] = useState<PanelTab>('chat');
  const tabButton = (name: PanelTab, label: string) => (
    <button className={tab === name ? 'wt_tabs_tab active' : 'wt_tabs_tab'} onClick={() => setTab(name)}>
      {label}
    </button>
  );
  return (
    <div className="wt_right_menu">
      <div className="wt_tabs">
        {tabButton('chat', 'Чат')}
        {tabButton('members', 'Участники')}
      </div>
      {tab === 'chat' ? <ChatTab {...chat} /> : <MembersTab hub={hub} copyInvitation={copyInvitation} />}
    </div>
  );
}
