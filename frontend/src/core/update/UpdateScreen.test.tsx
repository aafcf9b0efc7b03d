import { act, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { BridgeShim } from '../bridgeShim';
import type { DownloadEvent } from '../bridge';
import { commandsOf, freshShell } from '../../test/shell';
import { UpdateScreen } from './UpdateScreen';

let shim: BridgeShim;
let log: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  shim = freshShell();
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

const update = {
  rid: 3,
  available: true,
  currentVersion: '1.0.0',
  version: '1.0.1',
  date: '2026-12-01T10:00:00Z',
  body: 'Исправления',
  rawJson: {},
};

// The install call: its events are sent one at a time by the test, then it settles.
function installControl() {
  let channel = 0;
  let settle: { resolve: () => void; reject: (e: unknown) => void } | undefined;
  shim.handle('plugin:updater|download_and_install', ({ onEvent }) => {
    channel = Number(onEvent);
    return new Promise<void>((resolve, reject) => (settle = { resolve, reject }));
  });
  return {
    send: (e: DownloadEvent) => act(() => shim.deliver(channel, e)),
    resolve: async () => (settle!.resolve(), flush()),
    reject: async (e: unknown) => (settle!.reject(e), flush()),
    // Without waiting on a timer, for tests that fake them.
    fail: (e: unknown) => settle!.reject(e),
  };
}

const showScreen = () =>
  render(
    <UpdateScreen>
      <p>pages</p>
    </UpdateScreen>,
  );

const status = () => document.querySelector('.update_container_3')?.textContent;
const done = () => [...document.querySelectorAll('.update_step')].map((r) => r.textContent?.replace(/^check/, ''));

describe('UpdateScreen', () => {
  it('without an update the pages show from the first moment and stay', async () => {
    let answer: (v: null) => void = () => {};
    shim.handle('plugin:updater|check', () => new Promise((r) => (answer = r)));
    showScreen();
    expect(screen.getByText('pages')).toBeTruthy();
    answer(null);
    await flush();
    expect(screen.getByText('pages')).toBeTruthy();
    expect(document.querySelector('.auth_container')).toBeNull();
    expect(commandsOf(shim)).toEqual(['plugin:updater|check']);
    expect(shim.calls[0].args).toEqual({});
  });

  it('a failed check is logged with "ch" and leaves the pages', async () => {
    shim.handle('plugin:updater|check', () => Promise.reject('Could not fetch a valid release JSON from the remote'));
    showScreen();
    await flush();
    expect(screen.getByText('pages')).toBeTruthy();
    expect(error).toHaveBeenCalledWith('ch', 'Could not fetch a valid release JSON from the remote');
  });

  it('asks once per load, also under StrictMode', async () => {
    shim.handle('plugin:updater|check', () => null);
    render(
      <StrictMode>
        <UpdateScreen>
          <p>pages</p>
        </UpdateScreen>
      </StrictMode>,
    );
    await flush();
    expect(commandsOf(shim)).toEqual(['plugin:updater|check']);
  });

  it('an update replaces the pages and walks through the steps, then asks for a restart', async () => {
    shim.handle('plugin:updater|check', () => update);
    const install = installControl();
    showScreen();
    await flush();
    expect(screen.queryByText('pages')).toBeNull();
    expect(document.querySelector('.auth_container img.logo')).not.toBeNull();
    expect([status(), done()]).toEqual(['Найдено обновление...', []]);
    expect(log).toHaveBeenCalledWith('found update 1.0.1 from 2026-12-01T10:00:00Z with notes Исправления');
    expect(shim.calls.find((c) => c.cmd === 'plugin:updater|download_and_install')?.args.rid).toBe(3);

    const steps: [DownloadEvent, string, string[]][] = [
      [{ event: 'Started', data: { contentLength: 1234 } }, 'Загрузка обновления...', ['Найдено обновление']],
      [{ event: 'Progress', data: { chunkLength: 600 } }, 'Обновление загружено...', ['Найдено обновление', 'Загрузка обновления']],
      [{ event: 'Progress', data: { chunkLength: 634 } }, 'Обновление загружено...', ['Найдено обновление', 'Загрузка обновления']],
      [
        { event: 'Finished' },
        'Установка обновления...',
        ['Найдено обновление', 'Загрузка обновления', 'Обновление загружено'],
      ],
    ];
    for (const [event, wantStatus, wantDone] of steps) {
      install.send(event);
      expect([status(), done()]).toEqual([wantStatus, wantDone]);
    }
    expect(log).toHaveBeenCalledWith('started downloading 1234 bytes');
    expect(document.querySelector('.update_container_3 .loader')).not.toBeNull();

    await install.resolve();
    expect(commandsOf(shim).at(-1)).toBe('plugin:process|restart');
    // The restart is not granted: logged, and the screen stays as it was.
    expect(error).toHaveBeenCalledWith('Command plugin:process|restart not allowed by ACL');
    expect([status(), done()]).toEqual(['Установка обновления...', ['Найдено обновление', 'Загрузка обновления', 'Обновление загружено']]);
    expect(screen.queryByText('pages')).toBeNull();
  });

  describe('a failed download or install', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());
    // Moves the faked clock on, then lets the shell's answers (promise jobs only) settle.
    const tick = (ms: number) =>
      act(async () => {
        await vi.advanceTimersByTimeAsync(ms);
        for (let i = 0; i < 20; i++) await Promise.resolve();
      });

    const cases: [string, DownloadEvent[], string][] = [
      ['package not found', [], 'Download request failed with status: 404'],
      [
        'signature refused',
        [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Progress', data: { chunkLength: 10 } }],
        'signature verification failed: the package does not match its signature',
      ],
      [
        'install refused',
        [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Progress', data: { chunkLength: 10 } }, { event: 'Finished' }],
        'failed to install the update: /usr/bin/morvale: Permission denied (os error 13)',
      ],
    ];
    it.each(cases)('%s: shows the error line, then gives the pages back after 3 s', async (_name, events, failure) => {
      shim.handle('plugin:updater|check', () => update);
      const install = installControl();
      showScreen();
      await tick(0);
      for (const e of events) install.send(e);
      install.fail(failure);
      await tick(0);
      expect(error).toHaveBeenCalledWith(failure);
      expect(document.querySelector('.update_error')?.textContent).toBe('Не удалось установить обновление');
      expect(document.querySelector('.update_container_3 .loader')).toBeNull();
      expect(screen.queryByText('pages')).toBeNull();

      await tick(2900);
      expect(screen.queryByText('pages')).toBeNull();
      await tick(100);
      expect(screen.getByText('pages')).toBeTruthy();
      expect(document.querySelector('.auth_container')).toBeNull();
      expect(commandsOf(shim)).not.toContain('plugin:process|restart');
      expect(commandsOf(shim).filter((c) => c === 'plugin:updater|check')).toHaveLength(1);
    });
  });
});
