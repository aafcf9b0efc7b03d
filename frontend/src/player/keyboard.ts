// The player's keys, by the key's name in lower case.
export type KeyAction = 'escape' | 'fullscreen' | 'playPause' | 'back' | 'forward' | 'volumeUp' | 'volumeDown' | 'mute';

const keys: Record<string, KeyAction> = {
  escape: 'escape',
  f: 'fullscreen',
  а: 'fullscreen', // the Cyrillic letter on the F key
  ' ': 'playPause',
  arrowleft: 'back',
  arrowright: 'forward',
  arrowup: 'volumeUp',
  arrowdown: 'volumeDown',
  m: 'mute',
};

export const keyAction = (key: string): KeyAction | undefined => keys[key.toLowerCase()];
