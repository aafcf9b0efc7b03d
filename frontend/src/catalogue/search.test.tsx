import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import { SearchPage } from './SearchPage';
import { deferred, fakeApi, title } from '../test/fakeApi';

beforeEach(() => {
  quietShell();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => vi.useRealTimers());

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const box = () => screen.getByPlaceholderText('Поиск') as HTMLInputElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const searches = (api: ReturnType<typeof fakeApi>) => api.urls().filter((u) => u.startsWith('GET anime/search'));
const spinner = () => document.querySelector('.search_loader');

describe('text search', () => {
  it('sends one request 1,500 ms after the last keystroke, with the text as one component', async () => {
    const api = fakeApi({ 'GET anime/search*': () => [title(1, { titles: { russian: 'Найдено' } })] });
    renderWithStore(<SearchPage />);
    type('a');
    await tick(1000);
    type('a & b');
    await tick(1499);
    expect(searches(api)).toEqual([]);
    expect(spinner()).not.toBeNull();
    await tick(1);
    expect(searches(api)).toEqual(['GET anime/search?keyword=a%20%26%20b&limit=10&page=0']);
    expect(screen.getByText('Найдено')).toBeInTheDocument();
    expect(screen.getByText('Поиск "a & b":')).toBeInTheDocument();
    expect(spinner()).toBeNull();
  });

  it('emptying the box cancels the search and hides the indicator', async () => {
    const api = fakeApi({ 'GET anime/search*': () => [] });
    renderWithStore(<SearchPage />);
    type('abc');
    await tick(500);
    type('');
    expect(spinner()).toBeNull();
    await tick(3000);
    expect(searches(api)).toEqual([]);
    expect(screen.getByText('Начните писать')).toBeInTheDocument();
  });

  it('an answer for an older text changes nothing and does not clear the indicator', async () => {
    const first = deferred<unknown>();
    const api = fakeApi({
      'GET anime/search?keyword=old&limit=10&page=0': () => first.promise,
      'GET anime/search?keyword=new&limit=10&page=0': () => [title(2, { titles: { russian: 'Новое' } })],
    });
    renderWithStore(<SearchPage />);
    type('old');
    await tick(1500);
    type('new');
    await act(async () => first.resolve([title(1, { titles: { russian: 'Старое' } })]));
    expect(screen.queryByText('Старое')).toBeNull();
    expect(spinner()).not.toBeNull();
    await tick(1500);
    expect(screen.getByText('Новое')).toBeInTheDocument();
    expect(searches(api)).toHaveLength(2);
  });

  it.each([
    ['12345', 12345],
    ['https://example.test/anime/12345', 12345],
    ['Наруто 2', 2],
  ])('Enter on %j opens title %d', async (text, id) => {
    fakeApi({ 'GET *': () => [] });
    const { store } = renderWithStore(<SearchPage />);
    type(text);
    fireEvent.keyDown(box(), { key: 'Enter' });
    const c = store.getState().common.common;
    expect(c.pageProps).toEqual({ id });
    expect(c.currentPageLoading).toEqual({ page: 'anime' });
  });

  it.each(['0', 'без цифр'])('Enter on %j schedules a search instead', async (text) => {
    const api = fakeApi({ 'GET anime/search*': () => [] });
    const { store } = renderWithStore(<SearchPage />);
    type(text);
    await tick(1000);
    fireEvent.keyDown(box(), { key: 'Enter' });
    await tick(1000);
    expect(searches(api)).toEqual([]);
    await tick(500);
    expect(searches(api)).toHaveLength(1);
    expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'index' });
  });
});

describe('recent list and filters', () => {
  it('lists recent titles while the box is empty; deleting the only one removes the list', async () => {
    localStorage.setItem('search_recent', JSON.stringify([{ anime_id: 4, title: 'Четыре', pic: 'p' }]));
    fakeApi({ 'GET *': () => [] });
    const { store } = renderWithStore(<SearchPage />);
    fireEvent.click(document.querySelector('.search_recent_element_delete')!);
    expect(document.querySelector('.search_recent')).toBeNull();
    expect(localStorage.getItem('search_recent')).toBe('[]');
    expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'index' });
  });

  it('the filter panel sends the selection and only the latest answer shows', async () => {
    const comedy = deferred<unknown>();
    const api = fakeApi({
      'GET anime/filter?page=0&size=15&genres=%D0%9A%D0%BE%D0%BC%D0%B5%D0%B4%D0%B8%D1%8F': () => comedy.promise,
      'GET anime/filter*': () => [title(8, { titles: { russian: 'Фильтр' } })],
    });
    renderWithStore(<SearchPage />);
    fireEvent.click(screen.getByText('Комедия'));
    fireEvent.click(screen.getByText('Фильм'));
    await tick();
    expect(screen.getByText('Фильтр')).toBeInTheDocument();
    expect(document.querySelector('.search_filter.active')).not.toBeNull();
    await act(async () => comedy.resolve([title(9, { titles: { russian: 'Поздно' } })]));
    expect(screen.queryByText('Поздно')).toBeNull();

    // A genre beyond the first ten, chosen after "...", stays in the query when the panel comes back.
    fireEvent.click(screen.getByText('...'));
    fireEvent.click(screen.getByText('Ужасы'));
    await tick();
    type('x');
    type('');
    await tick();
    expect(screen.queryByText('Ужасы')).toBeNull();
    const last = api.urls().filter((u) => u.startsWith('GET anime/filter')).pop();
    expect(last).toContain('genres=%D0%9A%D0%BE%D0%BC%D0%B5%D0%B4%D0%B8%D1%8F%2C%D0%A3%D0%B6%D0%B0%D1%81%D1%8B&kind=movie');

    fireEvent.click(screen.getByText('Сбросить'));
    await tick();
    expect(screen.queryByText('Фильтр')).toBeNull();
    expect(document.querySelector('.search_filter.active')).toBeNull();
  });

  it('the filter panel asks again each time it is shown again, and shows that answer', async () => {
    let answer = 'Первый ответ';
    const api = fakeApi({ 'GET anime/filter*': () => [title(8, { titles: { russian: answer } })] });
    renderWithStore(<SearchPage />);
    fireEvent.click(screen.getByText('Комедия'));
    await tick();
    expect(screen.getByText('Первый ответ')).toBeInTheDocument();
    const asked = () => api.urls().filter((u) => u.startsWith('GET anime/filter'));
    const before = asked();

    // Hidden while a text is typed: nothing is asked.
    type('Наруто');
    await tick();
    expect(asked()).toEqual(before);
    answer = 'Второй ответ';
    type('');
    await tick();
    expect(asked()).toEqual([...before, before.at(-1)]);
    expect(screen.getByText('Второй ответ')).toBeInTheDocument();
    expect(screen.queryByText('Первый ответ')).toBeNull();
  });
});
