import { invoke } from './bridge';
import { errorText } from './persistence/jsonFile';
import { isRichPresenceDisabled } from './persistence/preferences';

/** Updates the Discord activity unless the user turned it off. Never fails. */
export async function setRichPresence(details: string, stateText: string): Promise<void> {
  if (isRichPresenceDisabled()) return;
  try {
    const answer = await invoke('update_rich_presence', { details, stateText, largeImage: 'your_image_key' });
    console.log(answer);
  } catch (e) {
    console.error('Ошибка обновления Rich Presence:', errorText(e));
  }
}
