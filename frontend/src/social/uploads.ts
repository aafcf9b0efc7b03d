// Avatar and banner uploads of the own profile.
import type { ChangeEvent } from 'react';
import { apiClient } from '../core/apiClient';
import { logRequestError } from '../core/requestError';

export type UploadKind = 'avatar' | 'banner';

export const ACCEPTED: Record<UploadKind, string> = {
  avatar: 'image/*',
  banner: 'image/png, image/jpeg, image/webp',
};

export const AVATAR_SIZE = 250;

/** Whether a file of this MIME type may be chosen for the kind (the file input's accept list). */
export function isAccepted(kind: UploadKind, type: string): boolean {
  return ACCEPTED[kind].split(',').some((pattern) => {
    const p = pattern.trim();
    return p.endsWith('/*') ? type.startsWith(p.slice(0, -1)) : type === p;
  });
}

export async function postMedia(kind: UploadKind, form: FormData): Promise<unknown> {
  return apiClient.post(`media/a/upload/${kind}`, form, { headers: { 'Content-Type': 'multipart/form-data' } });
}

/** The picture redrawn at exactly width x height, stretched to fill, as PNG. */
export function resizeImage(file: Blob, width: number, height: number): Promise<Blob> {
  return new Promise((resolve, reject) => {
    const address = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(address);
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d');
      if (!ctx) return reject(new Error('Failed to create blob.'));
      ctx.drawImage(img, 0, 0, width, height);
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('Failed to create blob.'))), 'image/png');
    };
    img.onerror = (e) => {
      URL.revokeObjectURL(address);
      reject(e);
    };
    img.src = address;
  });
}

const readAsDataUrl = (data: Blob) =>
  new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(data);
  });

/**
 * Sends the chosen picture. A GIF avatar and every banner go as chosen; other avatars
 * are redrawn as 250 x 250 PNG. A file outside the kind's accepted types, like a
 * closed file dialog, sends nothing.
 */
export async function uploadImage(
  event: ChangeEvent<HTMLInputElement> | { target: { files?: FileList | File[] | null } },
  kind: UploadKind,
  onPreview: (dataUrl: string) => void,
  onMessage: (text: string) => void,
): Promise<void> {
  const file = event.target.files?.[0];
  if (!file || !isAccepted(kind, file.type)) return;
  let data: Blob;
  if (file.type === 'image/gif' || kind === 'banner') data = file;
  else {
    try {
      data = await resizeImage(file, AVATAR_SIZE, AVATAR_SIZE);
    } catch (e) {
      console.error('Ошибка обработки изображения:', e);
      return;
    }
  }
  const form = new FormData();
  form.append('upload', data);
  try {
    await postMedia(kind, form);
  } catch (e) {
    logRequestError(e, 'Ошибка загрузки изображения:');
    onMessage('Произошла ошибка');
    return;
  }
  readAsDataUrl(data).then(onPreview, (e) => console.error(e));
  onMessage(`${kind === 'avatar' ? 'Аватар' : 'Баннер'} будет обновлен в скором времени`);
}
