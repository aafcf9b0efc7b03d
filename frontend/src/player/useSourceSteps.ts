// The page's steps from a title to a playing source: the episode step and its choice,
// the source step and its choice, the quality start and the download stop.
import { useEffect, useRef } from 'react';

import type { AppDispatch, RootState } from '../core/store';
import { fetchTitlesByIds, getCachedEpisodes, getCachedTitle, sameId } from '../catalogue';
import { apiClient } from '../core/apiClient';
import {
  setCurrentAnime,
  setCurrentEpisode,
  setCurrentEpisodes,
  setCurrentQualities,
  setCurrentQuality,
  setCurrentTranslation,
  setPlayerMessage,
} from '../core/commonSlice';
import { downloadTaskTitle } from '../core/helpers';
import type { TitleRecord } from '../core/records';
import { logRequestError } from '../core/requestError';
import { setRichPresence } from '../core/richPresence';
import { cancelTask } from '../core/videosSlice';
import type { PagePropsByPage } from '../core/commonSlice';
import { currentPosition, readyElement, stopPlayback, type PlaybackState } from './engine';
import { readPieceList } from './localLoader';
import { loadDownloadedEpisodes } from '../downloads';
import { chooseEpisode, chooseSource, chooseTranslation, presenceTexts, resumeTime, type PlayerEpisode } from './playerRules';
import { LOADING_MESSAGE, type PlayerOperations } from './playerTypes';
import type { MenuState } from './SettingsMenu';
import { getCachedSources, getPreferredTranslation, resolveSources, type SourceRecord } from '../sources';

type CommonNow = RootState['common']['common'];

const isOffline = (info: Record<string, unknown> | null | undefined) => !info || !info.ip;

/** The title of the id: from the service, else from the cache; offline, the cache first. */
async function findTitle(id: number, offline: boolean): Promise<TitleRecord | undefined> {
  const cached = () => getCachedTitle(id).catch(() => undefined);
  if (offline) {
    const title = await cached();
    if (title) return title;
  }
  try {
    const found = (await fetchTitlesByIds([id])).find((t) => sameId(t?.id, id));
    if (found) return found;
  } catch (e) {
    logRequestError(e);
  }
  return cached();
}

type DownloadedTranslations = Map<number, string[]>;

/** The qualities of the episode that are downloaded, by translation. */
async function episodeOnDisk(titleId: number, episode: number): Promise<Map<string, number[]>> {
  const byTranslation = new Map<string, number[]>();
  for (const d of await loadDownloadedEpisodes()) {
    if (Number(d.anime_id) !== titleId || Number(d.episode) !== Number(episode)) continue;
    byTranslation.set(d.translation, [...(byTranslation.get(d.translation) ?? []), Number(d.quality)]);
  }
  return byTranslation;
}

/** The translations of the title's episodes that are downloaded, by episode number. */
async function downloadedTranslations(titleId: number): Promise<DownloadedTranslations> {
  const byEpisode: DownloadedTranslations = new Map();
  for (const d of await loadDownloadedEpisodes()) {
    if (Number(d.anime_id) !== titleId) continue;
    const n = Number(d.episode);
    byEpisode.set(n, [...(byEpisode.get(n) ?? []), d.translation]);
  }
  return byEpisode;
}

export interface SourceStepInputs {
  dispatch: AppDispatch;
  getState: () => RootState;
  state: PlaybackState;
  ops: PlayerOperations;
  setMenu: (m: MenuState) => void;
  /** The (title, episode, translation) now current; the source step follows it. */
  key: string;
  quality: SourceRecord | null | undefined;
}

export function useSourceSteps({ dispatch, getState, state, ops, setMenu, key, quality }: SourceStepInputs) {
  const now = () => getState().common.common;
  // Answers that arrive after the page has closed change nothing.
  const open = () => !state.closed;
  // The quality that the source choice has just started; its store change must not start it again.
  const startedByChoice = useRef<SourceRecord | null | undefined>(undefined);
  const sourceStepSeq = useRef(0);
  // The key whose sources were asked last: one resolution per key, however often it is set.
  const askedKey = useRef<string | null>(null);
  // Qualities of the current key that are on disk, for the fall-back when the network fails;
  // and the episode's other translations that are on disk.
  const onDisk = useRef<number[]>([]);
  const elsewhereOnDisk = useRef<string[]>([]);
  // A translation made current because the one before could not be reached plays what is on disk.
  const diskFirst = useRef(false);
  // The (title, episode) whose source was asked last, and the place that another source of
  // it (another translation) goes on from until one has started.
  const askedEpisode = useRef<string | null>(null);
  const carried = useRef<number | null>(null);

  const downloadStop = (source: SourceRecord | null | undefined) => {
    const c = now();
    if (!c.currentAnime || !c.currentEpisode || !c.currentTranslation || !source) return;
    const title = downloadTaskTitle(c.currentAnime, c.currentEpisode, c.currentTranslation, Number(source.quality));
    dispatch(cancelTask({ title, src: '', anime_id: c.currentAnime.id }));
  };

  const watchSave = () => (now().pageProps as Partial<PagePropsByPage['player']> | undefined)?.watch_save;

  const sourceChoice = (list: SourceRecord[], preferDisk: boolean, carry: number) => {
    const c = now();
    const title = c.currentAnime;
    const ep = c.currentEpisode;
    if (!title || !ep) return;
    if (list.length) setMenu('');
    const { sorted, chosen } = chooseSource(list, preferDisk ? onDisk.current : []);
    dispatch(setCurrentQualities(sorted));
    startedByChoice.current = chosen ?? null;
    dispatch(setCurrentQuality(chosen));
    // Another translation of the episode playing goes on where it was; else the resume point.
    ops.startSource(chosen?.src ?? '', carry || resumeTime(watchSave(), title, ep));
    // A choice that found nothing to play keeps the place for the next one.
    if (chosen) carried.current = null;
    downloadStop(chosen);
    const tr = c.currentTranslation?.title ?? '';
    const texts = presenceTexts(title, ep, tr);
    setRichPresence(texts.details, texts.state).catch(() => {});
  };

  const sourceStep = async () => {
    const c = now();
    const title = c.currentAnime;
    const ep = c.currentEpisode;
    const tr = c.currentTranslation;
    if (!title || !ep || !tr) return;
    // An episode left in the store from another title never starts.
    if (Number(ep.anime_id) !== title.id) return;
    const asked = `${title.id}\u0001${ep.number}\u0001${tr.title}`;
    if (asked === askedKey.current) return;
    askedKey.current = asked;
    const seq = ++sourceStepSeq.current;
    const stale = () => seq !== sourceStepSeq.current || !open();
    const episodeKey = `${title.id}\u0001${ep.number}`;
    const carry = episodeKey === askedEpisode.current ? (carried.current ?? currentPosition(state)) : 0;
    askedEpisode.current = episodeKey;
    carried.current = carry;
    dispatch(setPlayerMessage(LOADING_MESSAGE));
    // The previous source stops here, so nothing of it plays or is saved under this episode.
    stopPlayback(state);
    onDisk.current = [];
    elsewhereOnDisk.current = [];
    // The piece records are read while the sources are asked for, so that the start finds
    // them read; a step that starts nothing leaves them to no later start.
    const pieces = readPieceList();
    state.nextPieces = pieces;
    // Once the requests have left, the element's media gets ready while they are answered.
    setTimeout(() => readyElement(state), 0);
    try {
      await resolveAndChoose(title, ep, tr, stale, carry);
    } finally {
      if (state.nextPieces === pieces) state.nextPieces = null;
    }
  };

  const resolveAndChoose = async (title: TitleRecord, ep: NonNullable<CommonNow['currentEpisode']>, tr: NonNullable<CommonNow['currentTranslation']>, stale: () => boolean, carry: number) => {
    const disk = episodeOnDisk(title.id, ep.number).catch(() => new Map<string, number[]>());
    let list: SourceRecord[] = [];
    let failed = false;
    let unreached = false;
    try {
      // Without a connection every list is asked once, so the cached one follows at once.
      list = await resolveSources(title.id, ep.number, tr.title, '', {
        once: isOffline(now().internetInfo),
        onListFailed: () => (unreached = true),
      });
    } catch (e) {
      logRequestError(e);
      failed = true;
    }
    const byTranslation = await disk;
    if (stale()) return;
    const qualities = byTranslation.get(tr.title) ?? [];
    onDisk.current = qualities;
    elsewhereOnDisk.current = [...byTranslation.keys()].filter((t) => t !== tr.title);
    let fromCache = false;
    if ((isOffline(now().internetInfo) || qualities.length) && (failed || !list.length)) {
      list = await getCachedSources(title.id, ep.number, tr.title).catch(() => []);
      if (stale()) return;
      fromCache = true;
    }
    // The service or the network cannot give this translation: the episode plays in one on disk.
    const unreachable = failed || unreached || isOffline(now().internetInfo);
    if (unreachable && !chooseSource(list).chosen && toTranslationOnDisk()) return;
    const preferDisk = diskFirst.current;
    diskFirst.current = false;
    if (failed && !fromCache) return;
    sourceChoice(list, preferDisk || fromCache || isOffline(now().internetInfo), carry);
  };

  /** Makes current a translation in which the episode is on disk; answers whether there was one. */
  const toTranslationOnDisk = () => {
    const c = now();
    const ep = c.currentEpisode as PlayerEpisode | null | undefined;
    if (!ep || !elsewhereOnDisk.current.length) return false;
    const other = chooseTranslation(ep, getPreferredTranslation(Number(ep.anime_id)), elsewhereOnDisk.current);
    if (!other || !elsewhereOnDisk.current.includes(other.title)) return false;
    diskFirst.current = true;
    dispatch(setCurrentTranslation(other));
    return true;
  };

  // The media host failing on a quality that is not on disk: the downloaded one plays
  // instead, in this translation or else in another. Answers whether one does.
  state.onNetworkFailure = () => {
    const c = now();
    const current = c.currentQuality as SourceRecord | null | undefined;
    if (!onDisk.current.length) return toTranslationOnDisk();
    if (current && onDisk.current.includes(Number(current.quality))) return false;
    const { chosen } = chooseSource((c.currentQualities as SourceRecord[] | null | undefined) ?? [], onDisk.current);
    if (!chosen || chosen === current || !onDisk.current.includes(Number(chosen.quality))) return false;
    dispatch(setCurrentQuality(chosen));
    return true;
  };

  /** onDisk: the translations of the list's episodes that are downloaded, by episode number. */
  const choose = (list: PlayerEpisode[], keepTranslation = false, onDisk: DownloadedTranslations = new Map()) => {
    const title = now().currentAnime;
    if (!title || !open()) return;
    dispatch(setCurrentEpisodes(list));
    const ep = chooseEpisode(title, list, watchSave());
    if (!ep) return;
    dispatch(setCurrentEpisode(ep));
    const held = now().currentTranslation;
    // An episode that has the translation already playing keeps it.
    const keep = keepTranslation && held && (ep.translations ?? []).some((t) => t.translation?.title === held.title);
    const tr = keep ? held : chooseTranslation(ep, getPreferredTranslation(Number(ep.anime_id)), onDisk.get(Number(ep.number)));
    if (tr && tr !== held) dispatch(setCurrentTranslation(tr));
  };

  // Opening: the episode step, once. Its choice from a held list is made before the
  // source step below first runs, so only the episode asked for is resolved.
  const opened = useRef(false);
  const episodeStep = (title: TitleRecord) => {
    const c = now();
    const held = c.currentEpisodes;
    const heldIsThisTitle = !!held?.length && Number(held[0].anime_id) === title.id;
    if (heldIsThisTitle) {
      // A resume point for this title picks its episode from the list already held.
      const ws = watchSave();
      if (ws && Number(ws.animeId) === title.id) choose(held as PlayerEpisode[], true);
      return;
    }
    const offline = isOffline(c.internetInfo);
    // Offline, a translation that is on disk plays before one that would have to stream.
    const onDisk = offline ? downloadedTranslations(title.id) : Promise.resolve(new Map() as DownloadedTranslations);
    apiClient
      .get(`episodes/anime/${title.id}`, { once: offline })
      .then(async (res) => choose(Array.isArray(res.data) ? res.data : [], false, await onDisk))
      .catch(async (e) => {
        logRequestError(e);
        if (!open() || !isOffline(now().internetInfo)) return;
        try {
          choose((await getCachedEpisodes(title.id)) as PlayerEpisode[], false, await onDisk);
        } catch {
          /* nothing cached */
        }
      });
  };
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    const c = now();
    if (c.currentAnime) return episodeStep(c.currentAnime);
    // Opened with the title's id alone (a history row clicked before the titles arrived):
    // the title is fetched first.
    const id = Number((c.pageProps as { id?: unknown } | undefined)?.id);
    if (!id) return;
    void findTitle(id, isOffline(c.internetInfo)).then((title) => {
      if (!title || !open() || now().currentAnime) return;
      dispatch(setCurrentAnime(title));
      episodeStep(title);
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the episode step runs once, at opening; it reads the store when it runs
  }, []);

  // The source step, at opening and whenever the episode or the translation changes.
  useEffect(() => {
    sourceStep();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `key` names the episode and translation the step is for
  }, [key]);

  // Quality start: a changed current quality (the quality menu) starts its source.
  const firstQuality = useRef(true);
  useEffect(() => {
    if (firstQuality.current) {
      firstQuality.current = false;
      return;
    }
    if (!quality || typeof quality !== 'object') return;
    if (startedByChoice.current === quality) {
      startedByChoice.current = undefined;
      return;
    }
    // Another quality of the same episode goes on from where this one stands.
    ops.startSource(quality.src, currentPosition(state));
    downloadStop(quality);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a changed quality starts a source
  }, [quality]);
}
