// The password change: the rules checked before anything is sent, and the request.
import { apiClient } from '../core/apiClient';

export const passwordTexts = {
  mismatch: 'Введенные пароли не совпадают!',
  weak: 'Пароль слишком ненадежный!',
  spaces: 'Пароль содержит пробелы!',
  changed: 'Пароль успешно изменен!',
  failed: 'Ошибка смены пароля.',
} as const;

export const MIN_PASSWORD_LENGTH = 8;

/** The text of the first rule the two entries break, or null when they may be sent. */
export function passwordProblem(first: string, second: string): string | null {
  if (first !== second) return passwordTexts.mismatch;
  if (first.length < MIN_PASSWORD_LENGTH) return passwordTexts.weak;
  if (first.includes(' ')) return passwordTexts.spaces;
  return null;
}

export async function changePassword(password: string): Promise<void> {
  await apiClient.post('app2/users/update/password', { password });
}
