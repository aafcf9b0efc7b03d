import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { apiHosts } from '../core/apiClient';
import type { BridgeShim } from '../core/bridgeShim';
import { setInternetInfo } from '../core/commonSlice';
import { MIRROR_FILE } from '../core/persistence/localMirror';
import { getSkipTime } from '../core/persistence/preferences';
import { setRichPresence } from '../core/richPresence';
import { admittedMarks } from '../player';
import { altConnectionValue, getPreferredTranslation } from '../sources';
import { failure, fakeApi } from '../test/fakeApi';
import { renderWithStore } from '../test/render';
import { clearWebStorage, commandsOf, freshShell } from '../test/shell';
import { splitByQuery } from './HighlightedText';
import { SettingsPage } from './SettingsPage';
import { translationSuggestions } from './translationSuggestions';

let shim: BridgeShim;
let api: ReturnType<typeof fakeApi>;
let answerStatus: number;

beforeEach(() => {
  shim = freshShell();
  clearWebStorage();
  answerStatus = 200;
  api = fakeApi({ '* *': () => (answerStatus >= 400 ? failure(answerStatus, {}, 'refused') : {}) });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const mirror = () => JSON.parse(shim.files.get(MIRROR_FILE) ?? '{}');
const type = (placeholder: string, value: string) => fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });
const click = (text: string, block?: HTMLElement) =>
  fireEvent.click((block ? [...block.querySelectorAll('button')] : screen.getAllByRole('button')).find((b) => b.textContent === text)!);

const blocks = () => [...document.querySelectorAll<HTMLElement>('.settings-setting')];
const blockTitled = (title: string) => blocks().find((b) => b.querySelector('.settings-setting-title')!.textContent === title)!;
const shownTitles = () => blocks().filter((b) => b.style.display !== 'none').map((b) => b.querySelector('.settings-setting-title')!.textContent);
// Either class of the highlight: the steady one or the one swapped in for a moment.
const highlighted = () => [...document.querySelectorAll('.queried-setting, .queried-setting-restart')].map((e) => e.textContent);
const valueLine = (title: string) => blockTitled(title).querySelector('.value-block')!.textContent;

describe('filter and highlight', () => {
  it.each([
    ['под', ['Информация о подключении', 'Использовать альтернативное подключение'], ['под', 'под']],
    ['DISCORD', ['Отображение активности в Discord'], ['Discord']],
    ['скип', ['Пропуск моментов (опенинги/эндинги)'], []],
    ['нет такого', [], []],
  ])('the query %s shows %j and highlights %j', (query, titles, marks) => {
    renderWithStore(<SettingsPage />);
    type('Поиск по параметрам', query);
    expect(screen.getByPlaceholderText('Поиск по параметрам')).toHaveValue(query.toLowerCase());
    expect(shownTitles()).toEqual(titles);
    expect(highlighted()).toEqual(marks);
  });

  it('an empty query shows every block in order, with nothing highlighted', () => {
    renderWithStore(<SettingsPage />);
    expect(shownTitles()).toEqual([
      'Версия приложения',
      'Информация о подключении',
      'Смена пароля',
      'Отображение активности в Discord',
      'Использовать альтернативное подключение',
      'Пропуск моментов (опенинги/эндинги)',
      'Самостоятельная перемотка опенинга',
      'Избранная озвучка',
    ]);
    expect(highlighted()).toEqual([]);
  });

  it.each([
    ['every occurrence, in any case', 'Aa-aA', 'a', ['A', 'a', 'a', 'A']],
    ['pattern characters as plain text', 'x (1) x.y', '(1)', ['(1)']],
    ['a dot only where a dot is', 'abc.d', '.', ['.']],
    ['only spaces: nothing', 'a b', ' ', []],
  ])('splitting marks %s', (_name, text, query, marks) => {
    const parts = splitByQuery(text, query);
    expect(parts.map((p) => p.text).join('')).toBe(text);
    expect(parts.filter((p) => p.match).map((p) => p.text)).toEqual(marks);
  });

  it('a query change swaps the highlight out for a moment so its animation restarts', () => {
    vi.useFakeTimers();
    renderWithStore(<SettingsPage />);
    type('Поиск по параметрам', 'смена');
    expect(document.querySelector('.queried-setting-restart')).toHaveTextContent('Смена');
    act(() => vi.advanceTimersByTime(10));
    expect(document.querySelector('.queried-setting')).toHaveTextContent('Смена');
    expect(document.querySelector('.queried-setting-restart')).toBeNull();
  });

  it('field contents survive the block being filtered out and back', () => {
    renderWithStore(<SettingsPage />);
    type('Введите новый пароль', 'half-typed');
    type('Поиск по параметрам', 'discord');
    type('Поиск по параметрам', '');
    expect(screen.getByPlaceholderText('Введите новый пароль')).toHaveValue('half-typed');
  });
});

describe('version and connection', () => {
  it('the version line shows the shell version and the operating system, or "error"', async () => {
    renderWithStore(<SettingsPage />);
    await waitFor(() => expect(valueLine('Версия приложения')).toBe('1.0.0 (linux)'));
  });

  it('a failed version call shows "error"', async () => {
    shim.handle('plugin:app|version', () => Promise.reject('Command plugin:app|version not allowed by ACL'));
    renderWithStore(<SettingsPage />);
    await waitFor(() => expect(valueLine('Версия приложения')).toBe('error (linux)'));
  });

  it('the connection lines show the place and address, or only their fixed parts', () => {
    const { store } = renderWithStore(<SettingsPage />);
    const lines = () => [...blockTitled('Информация о подключении').querySelectorAll('.spoiler > div')].map((d) => d.textContent);
    expect(lines()).toEqual(['Местоположение: , ', 'IP: ']);
    act(() => {
      store.dispatch(setInternetInfo({ ip: '10.1.2.3', country: 'RU', city: 'Москва', offline: false }));
    });
    expect(lines()).toEqual(['Местоположение: RU, Москва', 'IP: 10.1.2.3']);
  });
});

describe('password change', () => {
  const NEW = 'Введите новый пароль';
  const AGAIN = 'Введите новый пароль еще раз';
  const result = () => document.querySelector('.settings-result-text')?.textContent ?? null;

  it.each([
    ['differ, whatever their length', 'abc', 'abcdefghij', 'Введенные пароли не совпадают!'],
    ['are equal but short', 'abc', 'abc', 'Пароль слишком ненадежный!'],
    ['are 8 characters with a space', 'abcd efg', 'abcd efg', 'Пароль содержит пробелы!'],
  ])('entries that %s are refused without a request', async (_name, first, second, text) => {
    renderWithStore(<SettingsPage />);
    type(NEW, first);
    type(AGAIN, second);
    click('Сменить');
    await flush();
    expect(result()).toBe(text);
    expect(api.seen).toEqual([]);
  });

  it('exactly 8 characters without a space are sent; success empties both fields', async () => {
    renderWithStore(<SettingsPage />);
    expect(result()).toBeNull();
    type(NEW, 'abcdefgh');
    type(AGAIN, 'abcdefgh');
    click('Сменить');
    await waitFor(() => expect(result()).toBe('Пароль успешно изменен!'));
    expect(api.seen.map((r) => [r.method, r.url, JSON.parse(String(r.data))])).toEqual([['POST', 'app2/users/update/password', { password: 'abcdefgh' }]]);
    expect(screen.getByPlaceholderText(NEW)).toHaveValue('');
    expect(screen.getByPlaceholderText(AGAIN)).toHaveValue('');
  });

  it('a refused change shows the failure and keeps both fields', async () => {
    answerStatus = 400;
    renderWithStore(<SettingsPage />);
    type(NEW, 'abcdefgh');
    type(AGAIN, 'abcdefgh');
    click('Сменить');
    await waitFor(() => expect(result()).toBe('Ошибка смены пароля.'));
    expect(screen.getByPlaceholderText(NEW)).toHaveValue('abcdefgh');
    expect(screen.getByPlaceholderText(AGAIN)).toHaveValue('abcdefgh');
  });
});

describe('preferences: stored, mirrored and used', () => {
  it('rich presence toggles; while off no activity is sent', async () => {
    renderWithStore(<SettingsPage />);
    const block = blockTitled('Отображение активности в Discord');
    expect(valueLine('Отображение активности в Discord')).toBe('Текущее значение: Включено');
    click('Выключить', block);
    expect(valueLine('Отображение активности в Discord')).toBe('Текущее значение: Выключено');
    await flush();
    expect(mirror().discord_rich_presence_disabled).toBe('true');
    await setRichPresence('d', 's');
    expect(commandsOf(shim)).not.toContain('update_rich_presence');

    click('Включить', block);
    expect(localStorage.getItem('discord_rich_presence_disabled')).toBe('');
    await setRichPresence('d', 's');
    expect(commandsOf(shim)).toContain('update_rich_presence');
  });

  it('alternative connection: on, off and automatic reach source resolution', async () => {
    localStorage.setItem('player_alt_conn', 'auto');
    localStorage.setItem('working_host', apiHosts[1]);
    renderWithStore(<SettingsPage />);
    const title = 'Использовать альтернативное подключение';
    const block = blockTitled(title);
    expect(valueLine(title)).toMatch(/Текущее значение: Авто$/);
    click('Выключить', block);
    expect(valueLine(title)).toMatch(/Текущее значение: Выключено$/);
    expect(altConnectionValue()).toBe('false');
    click('Включить', block);
    expect(altConnectionValue()).toBe('true');
    click('Авто', block);
    expect(valueLine(title)).toMatch(/Текущее значение: Авто$/);
    expect(localStorage.getItem('player_alt_conn')).toBe('');
    expect(altConnectionValue()).toBe('true');
    await flush();
    expect(mirror().player_alt_conn).toBe('');
  });

  it('skip marks category, and an unknown stored value shows no label', () => {
    localStorage.setItem('skips_category', 'some');
    renderWithStore(<SettingsPage />);
    const title = 'Пропуск моментов (опенинги/эндинги)';
    expect(valueLine(title)).toBe('Текущее значение: ');
    const marks = [
      { from: 0, to: 90, translation: 'AniDUB', moderated: true },
      { from: 100, to: 190, translation: 'AniDUB', moderated: false },
    ];
    click('Никакие', blockTitled(title));
    expect(admittedMarks(marks, 'AniDUB')).toEqual([]);
    click('Проверенные', blockTitled(title));
    expect(valueLine(title)).toBe('Текущее значение: Проверенные');
    expect(admittedMarks(marks, 'AniDUB')).toEqual([marks[0]]);
    click('Все', blockTitled(title));
    expect(localStorage.getItem('skips_category')).toBe('all');
    expect(admittedMarks(marks, 'AniDUB')).toEqual(marks);
  });

  it('skip time: a typed length is used; an emptied field stores "0" and shows 80', () => {
    renderWithStore(<SettingsPage />);
    const field = screen.getByPlaceholderText('Введите кол-во секунд');
    expect(field).toHaveValue(80);
    fireEvent.change(field, { target: { value: '120' } });
    expect(getSkipTime()).toBe(120);
    fireEvent.change(field, { target: { value: '500' } });
    expect(localStorage.getItem('skipTime')).toBe('500');
    expect(getSkipTime()).toBe(80);
    fireEvent.change(field, { target: { value: '' } });
    expect(localStorage.getItem('skipTime')).toBe('0');
    expect(field).toHaveValue(80);
  });

  it('skip time opens on the stored length', () => {
    localStorage.setItem('skipTime', '95');
    renderWithStore(<SettingsPage />);
    expect(screen.getByPlaceholderText('Введите кол-во секунд')).toHaveValue(95);
  });

  it('favourite translation: suggestions for "sub", a click stores the entry and the player prefers it', async () => {
    renderWithStore(<SettingsPage />);
    const field = screen.getByPlaceholderText('Начните писать');
    fireEvent.change(field, { target: { value: 'sub' } });
    const block = blockTitled('Избранная озвучка');
    const offered = [...block.querySelectorAll('button')].map((b) => b.textContent);
    expect(offered).toEqual(translationSuggestions.filter((t) => t.toLowerCase().includes('sub')).slice(0, 3));
    expect(offered.every((t) => t!.endsWith('.Subtitles'))).toBe(true);
    expect(localStorage.getItem('fav_trans')).toBe('sub');

    click(offered[1]!, block);
    expect(field).toHaveValue(offered[1]);
    expect(getPreferredTranslation(7)).toBe(offered[1]);
    await flush();
    expect(mirror().fav_trans).toBe(offered[1]);
  });

  it('favourite translation: an empty field offers nothing and refills from storage on a query change', () => {
    localStorage.setItem('fav_trans', 'AniDUB');
    renderWithStore(<SettingsPage />);
    const field = screen.getByPlaceholderText('Начните писать');
    expect(field).toHaveValue('AniDUB');
    fireEvent.change(field, { target: { value: '' } });
    expect(blockTitled('Избранная озвучка').querySelectorAll('button')).toHaveLength(0);
    localStorage.setItem('fav_trans', 'JAM');
    type('Поиск по параметрам', 'и');
    expect(field).toHaveValue('JAM');
  });
});

it('the suggestion list holds 100 distinct titles, 14 of them subtitle groups', () => {
  expect(new Set(translationSuggestions).size).toBe(100);
  expect(translationSuggestions.filter((t) => t.endsWith('.Subtitles'))).toHaveLength(14);
});
