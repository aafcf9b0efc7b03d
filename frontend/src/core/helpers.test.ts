import { describe, expect, it } from 'vitest';
import {
  cleanDescription,
  downloadsLabel,
  downloadTaskTitle,
  episodeShortTitle,
  formatTime,
  lastNumber,
  sha256Hex,
} from './helpers';
import type { TitleRecord } from './records';

describe('formatTime', () => {
  it.each([
    [59, '00:59'],
    [3600, '01:00:00'],
    [0, '00:00'],
    [-1, '~'],
    [undefined, '~'],
    [NaN, '~'],
    ['12', '~'],
    [360000, '100:00:00'],
    [3725, '01:02:05'],
  ])('%s → %s', (input, expected) => expect(formatTime(input)).toBe(expected));
});

describe('downloadsLabel', () => {
  it.each([
    [1, 'серии'],
    [21, 'серии'],
    [101, 'серии'],
    [2, 'серий'],
    [5, 'серий'],
    [11, 'серий'],
    [12, 'серий'],
    [14, 'серий'],
    [111, 'серий'],
  ])('%i uses %s', (n, word) => expect(downloadsLabel(n)).toBe(`Скачивание ${n} ${word}...`));
});

describe('cleanDescription', () => {
  it.each([
    [undefined, ''],
    ['', ''],
    ['Герой [[Годжо]] идёт', 'Герой Годжо идёт'],
    ['Текст [примечание] дальше', 'Текст  дальше'],
    ['Конец] строки', 'Конец строки'],
    ['до [[имя] после', 'до  после'],
    ['[[a]][b]c[', 'ac'],
  ])('%j → %j', (input, expected) => expect(cleanDescription(input)).toBe(expected));
});

describe('lastNumber', () => {
  it.each([
    ['сезон 12, серия 345', 345],
    ['007', 7],
    ['без цифр', undefined],
  ])('%j → %s', (input, expected) => expect(lastNumber(input)).toBe(expected));
});

describe('task titles', () => {
  const title = { id: 1, titles: { russian: 'Магическая битва: Смерть' } } as TitleRecord;
  const episode = { number: 3 };

  it('keep 16 characters of the name', () => {
    expect(downloadTaskTitle(title, episode, { title: 'AniStudio' }, 1080)).toBe('Магическая битва 3 эп. в AniStudio (1080p)');
    expect(downloadTaskTitle(title, episode, 'AniStudio', 720)).toBe('Магическая битва 3 эп. в AniStudio (720p)');
    expect(episodeShortTitle(title, episode)).toBe('Магическая битва 3 эп.');
    expect(downloadTaskTitle(title, episode, 'X', 720).startsWith(episodeShortTitle(title, episode))).toBe(true);
  });
});

describe('sha256Hex', () => {
  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['Магическая битва', '9322aea22b2cb3b1920e11a507ba70df44db346c464eb9df7467a0e121056597'],
  ])('%j', async (text, digest) => expect(await sha256Hex(text)).toBe(digest));
});
