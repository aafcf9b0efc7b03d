import { fireEvent, screen, waitFor } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeApi, title } from '../test/fakeApi';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import { FolderEditor, NewFolderForm } from './folderForms';
import { FolderView } from './FolderView';

let alert: ReturnType<typeof vi.fn>;
beforeEach(() => {
  quietShell(['log', 'error', 'warn']);
  alert = vi.fn();
  vi.stubGlobal('alert', alert);
});
afterEach(() => vi.unstubAllGlobals());

const cardTitles = () => [...document.querySelectorAll('.index-block-content-element-info-title')].map((e) => e.textContent);
const page = (ids: number[], count: number) => ({ items: ids.map((id) => ({ anime: title(id) })), count });
const MY = encodeURIComponent('Мои любимые');

/** The view with a folder title that the test can change, like a click on another folder tab. */
function renderFolder(title: string) {
  const r = renderWithStore(<FolderView title={title} />);
  return { ...r, show: (next: string) => r.rerender(<Provider store={r.store}><FolderView title={next} /></Provider>) };
}

describe('FolderView', () => {
  it('pages through the folder with "Загрузить больше" until it holds count titles', async () => {
    const second = deferred<unknown>();
    const api = fakeApi({
      [`GET folders/${MY}/items?page=0`]: () => page([1, 2], 3),
      [`GET folders/${MY}/items?page=1`]: () => second.promise,
    });
    renderWithStore(<FolderView title="Мои любимые" />);
    await waitFor(() => expect(cardTitles()).toEqual(['Тайтл 1', 'Тайтл 2']));
    fireEvent.click(screen.getByText('Загрузить больше'));
    // The button shows a spinner while the page loads, and a second click sends nothing.
    expect(document.querySelector('.folder_more .loader')).not.toBeNull();
    fireEvent.click(document.querySelector('.folder_more')!);
    second.resolve(page([3], 3));
    await waitFor(() => expect(cardTitles()).toEqual(['Тайтл 1', 'Тайтл 2', 'Тайтл 3']));
    expect(document.querySelector('.folder_more')).toBeNull();
    expect(api.urls()).toEqual([`GET folders/${MY}/items?page=0`, `GET folders/${MY}/items?page=1`]);
  });

  it('a page that failed is asked for again by the next "Загрузить больше"', async () => {
    let fail = true;
    const api = fakeApi({
      [`GET folders/${MY}/items?page=0`]: () => page([1], 3),
      [`GET folders/${MY}/items?page=1`]: () => (fail ? { status: 404 } : page([2], 3)),
      [`GET folders/${MY}/items?page=2`]: () => page([3], 3),
    });
    renderWithStore(<FolderView title="Мои любимые" />);
    await waitFor(() => expect(cardTitles()).toEqual(['Тайтл 1']));
    fireEvent.click(screen.getByText('Загрузить больше'));
    await waitFor(() => expect(screen.getByText('Загрузить больше')).toBeEnabled());
    expect(cardTitles()).toEqual(['Тайтл 1']);
    fail = false;
    fireEvent.click(screen.getByText('Загрузить больше'));
    await waitFor(() => expect(cardTitles()).toEqual(['Тайтл 1', 'Тайтл 2']));
    fireEvent.click(screen.getByText('Загрузить больше'));
    await waitFor(() => expect(cardTitles()).toEqual(['Тайтл 1', 'Тайтл 2', 'Тайтл 3']));
    const pages = api.urls().map((u) => u.split('page=')[1]);
    expect(pages.filter((p) => p === '1').length).toBeGreaterThanOrEqual(2);
    expect(pages.at(-1)).toBe('2');
  });

  it('a failed page adds nothing and ends the loading mark; an empty folder shows no button', async () => {
    fakeApi({ 'GET folders/a/items?page=0': () => ({ status: 404 }), 'GET folders/b/items?page=0': () => page([], 0) });
    const { show } = renderFolder('a');
    await waitFor(() => expect(document.querySelector('.search_loader')).toBeNull());
    expect(cardTitles()).toEqual([]);
    show('b');
    await waitFor(() => expect(document.querySelector('.search_loader')).toBeNull());
    expect(document.querySelector('.folder_more')).toBeNull();
  });

  it('an answer for a folder no longer shown is dropped, then the shown folder starts from page 0', async () => {
    const slow = deferred<unknown>();
    const api = fakeApi({
      'GET folders/a%2Fb/items?page=0': () => slow.promise,
      'GET folders/%D0%B4%D1%80%D1%83%D0%B3%D0%B0%D1%8F%20%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/items?page=0': () => page([7], 1),
    });
    const { show } = renderFolder('a/b');
    await waitFor(() => expect(api.urls()).toHaveLength(1));
    show('другая папка');
    expect(api.urls()).toHaveLength(1);
    slow.resolve(page([1, 2], 2));
    await waitFor(() => expect(cardTitles()).toEqual(['Тайтл 7']));
    expect(api.urls()).toHaveLength(2);
    expect(document.querySelector('.index-page-block-title')!.textContent).toBe('другая папка');
  });
});

describe('FolderEditor', () => {
  it.each([
    ['Применить', 'PUT folders/%D0%A1%D1%82%D0%B0%D1%80%D0%B0%D1%8F/%D0%9D%D0%BE%D0%B2%D0%B0%D1%8F%2F2'],
    ['Очистить папку', 'DELETE folders/%D0%A1%D1%82%D0%B0%D1%80%D0%B0%D1%8F?truncate=true'],
    ['Удалить папку', 'DELETE folders/%D0%A1%D1%82%D0%B0%D1%80%D0%B0%D1%8F?truncate=false'],
  ])('"%s" sends %s and alerts the outcome', async (button, request) => {
    const [method, url] = request.split(' ');
    const api = fakeApi({ [request]: () => ({ ok: true }) });
    renderWithStore(<FolderEditor title="Старая" />);
    expect(screen.getByText('Старая (редактирование)')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'Новая/2' } });
    fireEvent.click(screen.getByText(button));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Успех!'));
    expect(api.seen).toEqual([expect.objectContaining({ method, url })]);

    api.on(request, () => ({ status: 404 }));
    fireEvent.click(screen.getByText(button));
    await waitFor(() => expect(alert).toHaveBeenLastCalledWith('Ошибка!'));
  });

  it('an empty new name is refused without a request', async () => {
    const api = fakeApi({});
    renderWithStore(<FolderEditor title="Старая" />);
    fireEvent.click(screen.getByText('Применить'));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Ошибка!'));
    expect(api.seen).toEqual([]);
  });
});

describe('NewFolderForm', () => {
  it('creates the folder and opens the library again; a failure only alerts', async () => {
    const api = fakeApi({ 'GET folders/%D0%9D%D0%BE%D0%B2%D0%B0%D1%8F%20%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0': () => ({ title: 'Новая папка' }) });
    const { store, unmount } = renderWithStore(<NewFolderForm />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'Новая папка' } });
    fireEvent.click(screen.getByText('Создать'));
    await waitFor(() => expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'my' }));
    expect(alert).not.toHaveBeenCalled();
    unmount();

    api.on('GET folders/*', () => ({ status: 404 }));
    const fresh = renderWithStore(<NewFolderForm />);
    fireEvent.change(fresh.getByRole('textbox'), { target: { value: 'x' } });
    fireEvent.click(fresh.getByText('Создать'));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Ошибка!'));
    expect(fresh.store.getState().common.common.currentPageLoading).toEqual({ page: 'index' });

    // An empty name would ask for "folders/" itself; it is refused without a request.
    const sent = api.seen.length;
    fireEvent.change(fresh.getByRole('textbox'), { target: { value: '' } });
    fireEvent.click(fresh.getByText('Создать'));
    await waitFor(() => expect(alert).toHaveBeenCalledTimes(2));
    expect(api.seen).toHaveLength(sent);
  });
});
