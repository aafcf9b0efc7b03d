import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { deferred, fakeApi } from '../test/fakeApi';
import type { BridgeShim } from '../core/bridgeShim';
import { setPageProps } from '../core/commonSlice';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import { FOLDERS_FILE } from './libraryCache';
import { LibraryPage } from './LibraryPage';

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell(['log', 'error', 'warn']);
});

const tabs = () => [...document.querySelectorAll('.page_tabs .page_tab')].map((b) => b.textContent);
const activeTab = () => document.querySelector('.page_tab.active')?.textContent;
const heading = () => document.querySelector('.page_tab_content .index-page-block-title')?.textContent;
const folder = (title: string, createdDate = '2024-01-01T00:00:00Z') => ({ title, createdDate });

describe('LibraryPage', () => {
  it('shows the cached folders first, then the service answer in folder order, and caches it', async () => {
    shim.files.set(FOLDERS_FILE, JSON.stringify([folder('Из кэша')]));
    const answer = deferred<unknown>();
    fakeApi({ 'GET folders/my': () => answer.promise, 'GET episodes/saves/recently': () => [] });
    renderWithStore(<LibraryPage />);
    await waitFor(() => expect(tabs()).toEqual(['Недавно смотрели', 'История', 'Скачаное', 'Из кэша', '+']));
    expect(activeTab()).toBe('Недавно смотрели');
    expect(document.querySelector('.page_tabs .tab_sep')).not.toBeNull();

    answer.resolve([folder('Старая', '2020-01-01T00:00:00Z'), folder('Просмотрено'), folder('Новая', '2025-01-01T00:00:00Z'), folder('Буду смотреть')]);
    const order = ['Буду смотреть', 'Просмотрено', 'Новая', 'Старая'];
    await waitFor(() => expect(tabs()).toEqual(['Недавно смотрели', 'История', 'Скачаное', ...order, '+']));
    await waitFor(() => expect(JSON.parse(shim.files.get(FOLDERS_FILE)!).map((f: { title: string }) => f.title)).toEqual(order));
  });

  it('an empty answer replaces the cached folders on screen and in the file; a failure keeps them', async () => {
    shim.files.set(FOLDERS_FILE, JSON.stringify([folder('Из кэша')]));
    const api = fakeApi({ 'GET folders/my': () => [], 'GET episodes/saves/recently': () => [] });
    const first = renderWithStore(<LibraryPage />);
    await waitFor(() => expect(api.urls()).toContain('GET folders/my'));
    await waitFor(() => expect(tabs()).toEqual(['Недавно смотрели', 'История', 'Скачаное', '+']));
    await waitFor(() => expect(shim.files.get(FOLDERS_FILE)).toBe('[]'));
    first.unmount();

    shim.files.set(FOLDERS_FILE, JSON.stringify([folder('Из кэша')]));
    api.on('GET folders/my', () => ({ status: 404 }));
    renderWithStore(<LibraryPage />);
    expect(await screen.findByText('Из кэша')).toBeInTheDocument();
    await waitFor(() => expect(api.urls().filter((u) => u === 'GET folders/my')).toHaveLength(2));
    expect(JSON.parse(shim.files.get(FOLDERS_FILE)!)).toEqual([folder('Из кэша')]);
  });

  it('opens the tab named by the page parameters, now and when they change', async () => {
    fakeApi({ 'GET folders/my': () => [folder('Моя')], 'GET folders/%D0%9C%D0%BE%D1%8F/items?page=0': () => ({ items: [], count: 0 }) });
    const { store } = renderWithStore(<LibraryPage />, undefined);
    expect(activeTab()).toBe('Недавно смотрели');
    store.dispatch(setPageProps({ tab: 'downloads' }));
    await waitFor(() => expect(activeTab()).toBe('Скачаное'));
    expect(screen.getByText('Скачано частично')).toBeInTheDocument();
    store.dispatch(setPageProps({ tab: 'folder_Моя' }));
    await waitFor(() => expect(activeTab()).toBe('Моя'));
    expect(heading()).toBe('Моя');
  });

  it('a right click opens a folder tab\u2019s editor and does nothing on other tabs', async () => {
    fakeApi({ 'GET folders/my': () => [folder('Моя')], 'GET episodes/saves/recently': () => [] });
    renderWithStore(<LibraryPage />);
    await screen.findByText('Моя');
    for (const label of ['+', 'История', 'Недавно смотрели']) {
      const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      screen.getByText(label, { selector: '.page_tab' }).dispatchEvent(ev);
      expect(ev.defaultPrevented).toBe(true);
      expect(heading()).toBe('Недавно смотрели');
    }
    fireEvent.contextMenu(screen.getByText('Моя'));
    expect(heading()).toBe('Моя (редактирование)');
    expect(activeTab()).toBeUndefined();
    fireEvent.click(screen.getByText('+'));
    expect(heading()).toBe('Новая папка');
    expect(activeTab()).toBe('+');
  });
});
