// Where the downloads feature plugs its episode button and dialog into the episode rows.
import type { ComponentType } from 'react';
import type { Episode } from './records';

export interface EpisodeDownloadSlot {
  Button: ComponentType<{ episode: Episode; setDialogOpen: (open: boolean) => void }>;
  Dialog: ComponentType<{ episode: Episode; open: boolean; setOpen: (open: boolean) => void }>;
}

let slot: EpisodeDownloadSlot | undefined;

export function setEpisodeDownloadSlot(next: EpisodeDownloadSlot | undefined): void {
  slot = next;
}

export const episodeDownloadSlot = () => slot;
