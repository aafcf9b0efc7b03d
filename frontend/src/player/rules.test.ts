import { beforeEach, describe, expect, it } from 'vitest';

import { clearWebStorage } from '../test/shell';
import { watchSave } from '../core/records';
import { applyPlayerMessage, iframeAddress } from './IframePlayerPage';
import { keyAction } from './keyboard';
import { chooseEpisode, chooseSource, findNextEpisode, presenceTexts, progressSave, seekTarget } from './playerRules';
import { libraryStart, newPlaybackState, releasePlayback, reportable, resumeTarget, startPlayback, syncVideoTime } from './engine';
import { admittedMarks, findSkipAt, timelineHoverText } from './skips';

const tr = (title: string) => ({ translation: { title } });
const ep = (number: number, titles: string[], anime_id = 1) => ({ ID: number, anime_id, number, translations: titles.map(tr) });
const title = { id: 1, titles: { russian: 'Очень длинное название аниме для проверки обрезки' }, uhd: true };

beforeEach(clearWebStorage);

describe('player rules', () => {
  it('chooses the resumed episode only for its own title', () => {
    const list = [ep(1, ['A']), ep(5, ['A'])];
    expect(chooseEpisode(title, list, watchSave('1', '5', 600))?.number).toBe(5);
    expect(chooseEpisode(title, list, { animeId: 1, episode: 9, time: 600 })).toBeUndefined();
    expect(chooseEpisode(title, list, { animeId: 2, episode: 5, time: 600 })?.number).toBe(1);
  });
  it('skips a marker source for the best real one', () => {
    const s = (quality: number, src: string) => ({ quality, src, srcName: 'm', tags: [] });
    expect(chooseSource([s(480, 'https://m/480.m3u8'), s(1080, 'only_auth')]).chosen?.quality).toBe(480);
    expect(chooseSource([s(1080, 'only_auth')]).chosen).toBeUndefined();
  });
  it('takes the best quality on disk when it is asked to, and the best of all without one', () => {
    const s = (quality: number, src = `https://m/${quality}.m3u8`) => ({ quality, src, srcName: 'm', tags: [] });
    const list = [s(480), s(1080), s(720)];
    expect(chooseSource(list, [480]).chosen?.quality).toBe(480);
    expect(chooseSource(list, [480, 720]).chosen?.quality).toBe(720);
    expect(chooseSource(list, [240]).chosen?.quality).toBe(1080);
    expect(chooseSource([s(480, 'only_auth'), s(720)], [480]).chosen?.quality).toBe(720);
  });
  it.each([
    ['1:30:00 of a 2-hour source', 5400, 7200, 5400],
    ['past the end', 754, 60, 55],
    ['halves up', 12.5, 600, 13],
    ['negative', -3, 600, 0],
    ['within 5 s of the end', 598, 600, 595],
    ['a source shorter than 5 s', 3, 4, 0],
  ])('resumes %s', (_what, time, duration, want) => expect(resumeTarget(time, duration)).toBe(want));
  // Pieces of 6 s over 60 s, as the library holds them once the playlist is in.
  const pieces = { totalduration: 60, fragments: Array.from({ length: 10 }, (_, i) => ({ end: 6 * (i + 1) })) };
  it.each([
    ['before the pieces are known, as asked', 754.4, undefined, 754],
    ['inside a later piece', 13, pieces, 13],
    ['at the end of the first piece', 6, pieces, 6],
    ['inside the first piece, from its start', 4, pieces, 0],
    ['past the end, 5 s before it', 754, pieces, 55],
    ['a source shorter than its first piece', 30, { totalduration: 4, fragments: [{ end: 4 }] }, 0],
  ])('an HLS source resumed %s starts loading at the point given', (_what, time, details, want) =>
    expect(libraryStart(time, details)).toBe(want),
  );
  it.each([
    [-5, 600, 0],
    [12.5, 600, 13],
    [900, 600, 600],
    [700, NaN, 700],
    [4000, NaN, 3599],
  ])('seek %s with duration %s goes to %s', (target, duration, want) => expect(seekTarget(target, duration)).toBe(want));
  it('rounds saves and sends a duration that is no number as null', () => {
    expect(progressSave(title, 3, 'A', 12.5, NaN)).toEqual({ anime_id: 1, number: 3, translation: 'A', time: 13, duration: null });
    expect(progressSave(undefined, undefined, '', 1, 2)).toEqual({ anime_id: 0, number: 0, translation: '', time: 1, duration: 2 });
  });
  it('cuts the rich-presence name at 32 characters', () => {
    expect(presenceTexts(title, ep(5, []), 'T')).toEqual({ details: `Смотрит ${title.titles.russian.slice(0, 32)} в 4К`, state: '5 серия (T)' });
  });
  it('finds the next episode only in the same translation', () => {
    const list = [ep(1, ['A', 'B']), ep(2, ['B'])];
    expect(findNextEpisode(list[0], list, 'B')?.number).toBe(2);
    expect(findNextEpisode(list[0], list, 'A')).toBeUndefined();
  });
});

describe('keys and iframe messages', () => {
  it.each([
    ['Escape', 'escape'], ['F', 'fullscreen'], ['А', 'fullscreen'], [' ', 'playPause'], ['ArrowLeft', 'back'],
    ['ArrowRight', 'forward'], ['ArrowUp', 'volumeUp'], ['ArrowDown', 'volumeDown'], ['M', 'mute'], ['k', undefined],
  ])('key %j does %s', (key, action) => expect(keyAction(key)).toBe(action));
  it('takes web addresses only as the iframe source', () => {
    expect(iframeAddress('//kodik.example/x?y=1')).toBe('https://kodik.example/x?y=1');
    expect(iframeAddress('http://k/x')).toBe('http://k/x');
    for (const bad of ['javascript:alert(1)', 'data:text/html,x', '', 'not a url', 5]) expect(iframeAddress(bad)).toBe('');
  });
  it('applies the embedded player messages and ignores the rest', () => {
    let v = { time: 0, duration: 0, episode: 1, translation: 'Русский' };
    v = applyPlayerMessage(v, { key: 'kodik_player_time_update', value: '125.4' });
    v = applyPlayerMessage(v, { key: 'kodik_player_current_episode', value: { episode: 4 } });
    v = applyPlayerMessage(v, 'kodik_player_time_update');
    v = applyPlayerMessage(v, { key: 'other', value: 1 });
    expect(v).toEqual({ time: 125.4, duration: 0, episode: 4, translation: 'Русский' });
  });
});

describe('skip marks', () => {
  const marks = [
    { id: 1, from: 90, to: 180, momentType: 'opening', translation: 'A', moderated: true },
    { id: 2, from: 300, to: 320, momentType: 'ending', translation: 'A', moderated: false },
    { id: 3, from: 90, to: 180, translation: 'B', moderated: true },
  ];
  it('finds a mark with its lead-in and writes the hover text', () => {
    expect(findSkipAt(88, marks, 2)?.id).toBe(1);
    expect(findSkipAt(88, marks)).toBeUndefined();
    expect(timelineHoverText(100, marks)).toBe('01:40 (opening)');
    expect(timelineHoverText(200, marks)).toBe('03:20');
  });
  it.each([
    [null, [1]], ['x', [1]], ['verified', [1]], ['none', []], ['all', [1, 2]], ['anything', [1, 2]],
  ])('category %j keeps %j of the translation', (category, ids) => {
    if (category !== null) localStorage.setItem('skips_category', category);
    expect(admittedMarks(marks, 'A').map((m) => m.id)).toEqual(ids);
  });
});

describe('progress from where a source started', () => {
  // A source started at 5400 s: what a time update at each moment lets the timer save.
  it.each([
    ['before it has got there', [11], false],
    ['once it has got there', [11, 5400.2], true],
    ['after passing it and then seeking back', [5401, 11], true],
  ])('%s', (_what, times, saved) => {
    const state = newPlaybackState(() => {}, () => undefined);
    state.played = true;
    state.startedFrom = 5400;
    for (const currentTime of times) {
      state.video = { currentTime, duration: 7200, paused: false } as HTMLVideoElement;
      syncVideoTime(state)();
    }
    expect(reportable(state)).toBe(saved);
  });
});

describe('starting another source', () => {
  it.each([
    ['from the start', undefined, 0],
    ['from a point', 600, 600],
  ])('%s leaves nothing of the source before', (_what, from, time) => {
    const state = newPlaybackState(() => {}, () => undefined);
    // The source before had ended, been sought and was left waiting.
    Object.assign(state.live, { time: 29, waiting: true, bufferedEnd: 30 });
    state.video = Object.assign(document.createElement('video'), { play: () => Promise.resolve(), pause: () => {} });
    startPlayback('https://media/480.m3u8', state, { setVolume: () => {}, recoverBuffer: () => {} }, from);
    releasePlayback(state);
    expect([state.live.time, state.live.waiting, state.live.bufferedEnd]).toEqual([time, false, 0]);
  });
});
