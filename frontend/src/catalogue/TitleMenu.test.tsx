import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import { deferred, fakeApi, title } from '../test/fakeApi';
import { TitleMenu } from './TitleMenu';

beforeEach(() => {
  quietShell();
});

const folders = [
  { title: 'Моё', createdDate: '2024-01-01T00:00:00Z' },
  { title: 'a/b', createdDate: '2024-03-01T00:00:00Z' },
  { title: 'Отслеживаемое' },
  { title: 'Буду смотреть' },
];
const icons = () =>
  [...document.querySelectorAll('.anime_more_button_menu_button')].slice(1).map((b) => b.textContent);
const openFolders = async () => {
  fireEvent.click(document.querySelector('.watch_button3')!);
  fireEvent.click(screen.getByText('Добавить в папку'));
  await screen.findByText('Моё');
};

describe('TitleMenu', () => {
  it('lists folders in order and adds or removes the title; a refusal restores the menu', async () => {
    const api = fakeApi({
      'GET folders/my': () => folders,
      'GET folders/anime/7': () => [{ title: 'Моё' }],
      'PUT folders/a%2Fb/items/7': () => ({}),
      'DELETE folders/%D0%9C%D0%BE%D1%91/items/7': () => ({ status: 403 }),
    });
    renderWithStore(<TitleMenu anime={title(7)} />);
    await openFolders();
    await waitFor(() => expect(icons()).toEqual(['addБуду смотреть', 'addОтслеживаемое', 'adda/b', 'removeМоё']));

    fireEvent.click(screen.getByText('a/b'));
    expect(icons()[2]).toBe('removea/b');
    const refused = screen.getByText('Моё');
    fireEvent.click(refused);
    expect(icons()[3]).toBe('addМоё');
    await waitFor(() => expect(icons()[3]).toBe('removeМоё'));
    expect(icons()[2]).toBe('removea/b');
    expect(api.urls()).toContain('PUT folders/a%2Fb/items/7');
  });

  it('overlapping changes: a refused add takes out only its own folder', async () => {
    const slow = deferred<unknown>();
    fakeApi({
      'GET folders/my': () => folders,
      'GET folders/anime/7': () => [],
      'PUT folders/%D0%9C%D0%BE%D1%91/items/7': () => slow.promise,
      'PUT folders/a%2Fb/items/7': () => ({}),
    });
    renderWithStore(<TitleMenu anime={title(7)} />);
    await openFolders();
    fireEvent.click(screen.getByText('Моё'));
    fireEvent.click(screen.getByText('a/b'));
    await act(async () => slow.resolve({ status: 404 }));
    await waitFor(() => expect(icons()).toEqual(['addБуду смотреть', 'addОтслеживаемое', 'removea/b', 'addМоё']));
  });

  it('tracks and untracks; a failed untrack shows the old label again', async () => {
    const api = fakeApi({
      'GET folders/my': () => folders,
      'GET folders/anime/7': () => [],
      'GET folders/%D0%9E%D1%82%D1%81%D0%BB%D0%B5%D0%B6%D0%B8%D0%B2%D0%B0%D0%B5%D0%BC%D0%BE%D0%B5': () => ({ title: 'Отслеживаемое' }),
      'PUT folders/*': () => ({}),
    });
    renderWithStore(<TitleMenu anime={title(7)} />);
    await waitFor(() => expect(api.urls()).toContain('GET folders/anime/7'));
    fireEvent.click(document.querySelector('.watch_button3')!);
    fireEvent.click(screen.getByText('Отслеживать'));
    expect(screen.getByText('Перестать отслеживать')).toBeInTheDocument();
    await waitFor(() => expect(api.urls()).toContain('PUT folders/%D0%9E%D1%82%D1%81%D0%BB%D0%B5%D0%B6%D0%B8%D0%B2%D0%B0%D0%B5%D0%BC%D0%BE%D0%B5/items/7'));

    api.on('DELETE folders/*', () => ({ status: 404 }));
    fireEvent.click(screen.getByText('Перестать отслеживать'));
    expect(screen.getByText('Отслеживать')).toBeInTheDocument();
    expect(await screen.findByText('Перестать отслеживать')).toBeInTheDocument();
  });

  it('adding to the tracked folder from the folder view turns the first item', async () => {
    fakeApi({ 'GET folders/my': () => folders, 'GET folders/anime/7': () => [], 'PUT folders/*': () => ({}) });
    renderWithStore(<TitleMenu anime={title(7)} />);
    await openFolders();
    fireEvent.click(screen.getByText('Отслеживаемое'));
    await waitFor(() => expect(icons()[1]).toBe('removeОтслеживаемое'));
    fireEvent.click(screen.getByText('Назад'));
    expect(screen.getByText('Перестать отслеживать')).toBeInTheDocument();
  });

  it.each(['', '.', '..'])('a folder named %j is never sent and the change is undone', async (name) => {
    const api = fakeApi({ 'GET folders/my': () => [{ title: name, createdDate: '' }], 'GET folders/anime/7': () => [] });
    renderWithStore(<TitleMenu anime={title(7)} />);
    fireEvent.click(document.querySelector('.watch_button3')!);
    fireEvent.click(screen.getByText('Добавить в папку'));
    await waitFor(() => expect(icons()).toEqual([`add${name}`]));
    fireEvent.click(document.querySelectorAll('.anime_more_button_menu_button')[1]);
    await waitFor(() => expect(icons()).toEqual([`add${name}`]));
    expect(api.urls().filter((u) => u.startsWith('PUT'))).toEqual([]);
  });

  it.each([
    ['the button', () => fireEvent.click(document.querySelector('.watch_button3')!)],
    ['the overlay', () => fireEvent.click(document.querySelector('.anime_more_button_close')!)],
  ])('closed from the folder view by %s, the menu opens again on its first view', async (_n, close) => {
    fakeApi({ 'GET folders/my': () => folders, 'GET folders/anime/7': () => [] });
    renderWithStore(<TitleMenu anime={title(7)} />);
    await openFolders();
    const panel = () => document.querySelector('.anime_more_button_menu')!;
    expect(panel()).toHaveClass('folders');
    close();
    expect(panel()).toHaveClass('hidden');
    fireEvent.click(document.querySelector('.watch_button3')!);
    expect(panel()).toHaveClass('menu');
    expect([...panel().querySelectorAll('.anime_more_button_menu_button')].map((b) => b.textContent)).toEqual([
      'Отслеживать',
      'Добавить в папку',
      'Смотреть вместе',
    ]);
    // "Назад" from the folder view leads there too, with the menu still open.
    fireEvent.click(screen.getByText('Добавить в папку'));
    fireEvent.click(screen.getByText('Назад'));
    expect(panel()).toHaveClass('menu');
  });

  it('opens shared viewing and closes on the overlay', async () => {
    fakeApi({ 'GET *': () => [] });
    const { store } = renderWithStore(<TitleMenu anime={title(7)} />);
    fireEvent.click(document.querySelector('.watch_button3')!);
    expect(document.querySelector('.anime_more_button_menu.menu')).not.toBeNull();
    fireEvent.click(screen.getByText('Смотреть вместе'));
    expect(store.getState().common.common.pageProps).toEqual({ id: 7 });
    expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'watch-together' });
    fireEvent.click(document.querySelector('.anime_more_button_close')!);
    expect(document.querySelector('.anime_more_button_menu.hidden')).not.toBeNull();
  });
});
