import { beforeEach, describe, expect, it, vi } from 'vitest';
import { clearWebStorage, freshShell } from '../test/shell';
import { setRichPresence } from './richPresence';

beforeEach(() => {
  clearWebStorage();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('setRichPresence', () => {
  it.each([
    [null, 1],
    ['', 1],
    ['1', 1],
    ['true', 0],
  ])('with the switch %j sends %i command', async (stored, count) => {
    const shim = freshShell();
    if (stored !== null) localStorage.setItem('discord_rich_presence_disabled', stored);
    await setRichPresence('Смотрит', 'Серия 1');
    const sent = shim.calls.filter((c) => c.cmd === 'update_rich_presence');
    expect(sent).toHaveLength(count);
    if (count) expect(sent[0].args).toEqual({ details: 'Смотрит', stateText: 'Серия 1', largeImage: 'your_image_key' });
  });

  it('a failing command is logged, never thrown', async () => {
    freshShell().handle('update_rich_presence', () => Promise.reject('poisoned lock: another task failed inside'));
    await expect(setRichPresence('a', 'b')).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledWith('Ошибка обновления Rich Presence:', 'poisoned lock: another task failed inside');
  });
});
