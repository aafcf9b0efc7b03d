// Which translations and qualities of a title the outside service can deliver.
import { apiClient } from '../core/apiClient';

export interface AvailabilityEntry {
  anime_id: number;
  episode: number;
  translation: string;
  quality: number;
}

/** The title's availability list; nothing when the answer is not a list or the request fails. */
export async function fetchAvailability(titleId: number): Promise<AvailabilityEntry[] | undefined> {
  try {
    const { data } = await apiClient.get(`kodik/morvale/list/${titleId}`);
    return Array.isArray(data) ? (data as AvailabilityEntry[]) : undefined;
  } catch {
    return undefined;
  }
}
