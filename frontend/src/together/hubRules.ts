// The shared viewing's rules that need no socket or element: the hub's messages, what a
// follower does to catch up with the owner, the chat list, and the invitation link.
import { apiHosts, shortLinkBase } from '../core/apiClient';
import type { TitleRecord, Translation } from '../core/records';
import { roundSecond, type PlayerEpisode } from '../player';

export interface MemberState {
  time?: number;
  is_paused?: boolean;
  episode?: number;
  translation?: string;
}

export interface HubMember {
  username: string;
  watch_data?: MemberState;
}

export interface HubState {
  owner?: string;
  users?: HubMember[];
}

export interface ChatLine {
  ID: unknown;
  user_name: string;
  text: string;
}

export type HubMessage = { key: 'hub_info'; value: HubState } | { key: 'hub_message'; value: ChatLine };

/**
 * The JSON of a text frame with a key this page acts on; anything else is undefined.
 * The hub relays what other members sent, so fields of the wrong type are dropped
 * here: a name or a line that is not text would otherwise break the page's drawing.
 */
export function parseHubFrame(text: string): HubMessage | undefined {
  const frame = JSON.parse(text) as { key?: unknown; value?: unknown } | null;
  if (!frame || typeof frame !== 'object' || !isObject(frame.value)) return undefined;
  const value = frame.value;
  if (frame.key === 'hub_info') return { key: 'hub_info', value: hubState(value) };
  if (frame.key === 'hub_message') {
    if (typeof value.user_name !== 'string' || typeof value.text !== 'string') return undefined;
    return { key: 'hub_message', value: { ID: value.ID, user_name: value.user_name, text: value.text } };
  }
  return undefined;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

function hubState(v: Record<string, unknown>): HubState {
  const state: HubState = {};
  if (typeof v.owner === 'string') state.owner = v.owner;
  if (Array.isArray(v.users))
    state.users = v.users
      .filter((u): u is Record<string, unknown> => isObject(u) && typeof u.username === 'string')
      .map((u) => (isObject(u.watch_data) ? { username: u.username as string, watch_data: memberState(u.watch_data) } : { username: u.username as string }));
  return state;
}

function memberState(d: Record<string, unknown>): MemberState {
  const state: MemberState = {};
  if (typeof d.time === 'number' && Number.isFinite(d.time)) state.time = d.time;
  if (typeof d.is_paused === 'boolean') state.is_paused = d.is_paused;
  if (typeof d.episode === 'number') state.episode = d.episode;
  if (typeof d.translation === 'string') state.translation = d.translation;
  return state;
}

/** A line with the same ID replaces the earlier one and moves to the end. */
export const addChatLine = (lines: ChatLine[], line: ChatLine): ChatLine[] => [...lines.filter((l) => l.ID !== line.ID), line];

export const isFollower = (hub: HubState, username: string | undefined) => username !== hub.owner;

export const ownerOf = (hub: HubState | null | undefined): HubMember | undefined =>
  hub?.users?.find((u) => u.username === hub.owner);

/** What the follower's page holds at the moment a hub state arrives. */
export interface FollowerView {
  username: string | undefined;
  time: number;
  paused: boolean;
  episode: PlayerEpisode | null | undefined;
  translation: Translation | null | undefined;
  episodes: PlayerEpisode[] | null | undefined;
}

export interface FollowSteps {
  seek?: number;
  play?: boolean;
  episode?: PlayerEpisode;
  translation?: Translation;
}

export const SEEK_TOLERANCE_S = 3;

/** The steps that bring a follower to the owner; none for the owner itself. */
export function followSteps(hub: HubState, view: FollowerView): FollowSteps {
  const owner = ownerOf(hub);
  if (!owner || view.username === hub.owner) return {};
  const data = owner.watch_data ?? {};
  const time = Number(data.time);
  if (!time) return {};
  const steps: FollowSteps = {};
  if (Math.abs(time - view.time) > SEEK_TOLERANCE_S) steps.seek = time;
  if (Boolean(data.is_paused) !== view.paused) steps.play = !data.is_paused;
  if (Number(data.episode) === Number(view.episode?.number) && data.translation === view.translation?.title) return steps;
  const episode = (view.episodes ?? []).find((e) => Number(e.number) === Number(data.episode));
  if (!episode) return steps;
  steps.episode = episode;
  const translation = (episode.translations ?? []).map((t) => t.translation).find((t) => t?.title === data.translation);
  if (translation) steps.translation = translation;
  return steps;
}

// ---- frames the page sends

export function myDataFrame(
  key: string,
  paused: boolean,
  time: number,
  title: TitleRecord | null | undefined,
  episode: { number: number } | null | undefined,
  translation: string,
): string {
  return JSON.stringify({
    key: 'send_my_data',
    value: {
      key,
      watch_data: { is_paused: paused, time: roundSecond(time), episode: episode?.number, anime_id: title?.id ?? 0, translation },
    },
  });
}

export const chatFrame = (key: string, text: string) => JSON.stringify({ key: 'send_chat_message', value: { hub_key: key, text } });

// ---- hub keys

/**
 * A new hub key: 122 random bits in the lower-case UUID form (version 4). The key is
 * the hub's only secret, so it must not be guessable from when the hub was made.
 */
export function newHubKey(): string {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// ---- addresses

/** The main host whatever host the REST client is on; ws:// only where the host is plain http. */
export const hubSocketUrl = (key: string) => `${apiHosts[0].replace(/^http/, 'ws')}ws3/connect?subs=hub_${encodeURIComponent(key)}`;

export const invitationLink = (titleId: number | undefined, key: string) =>
  `${shortLinkBase}/watch_together/${titleId ?? 0}?hub=${encodeURIComponent(key)}`;

export interface Invitation {
  id: string;
  hubId?: string;
}

const MARK = 'watch_together/';

/** The title id and hub key of a pasted link, taken as typed; undefined without the mark. */
export function parseInvitation(text: string): Invitation | undefined {
  if (!text.includes(MARK)) return undefined;
  const [id, hubId] = text.split(MARK).pop()!.split('?hub=');
  return hubId === undefined ? { id } : { id, hubId };
}
