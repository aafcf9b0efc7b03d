// The library's tab ids. Folder tabs carry the folder title after their prefix.
export const FOLDER_TAB = 'folder_';
export const EDIT_TAB = 'edit_';
export const EDIT_FOLDER_TAB = EDIT_TAB + FOLDER_TAB;
export const NEW_FOLDER_TAB = 'new_folder';

export const libraryTabs: { id: string; label: string }[] = [
  { id: 'recently', label: 'Недавно смотрели' },
  { id: 'history', label: 'История' },
  { id: 'downloads', label: 'Скачаное' },
];

export const folderTab = (title: string) => FOLDER_TAB + title;

/** What a tab id shows: a fixed tab, a folder, a folder's editor or the new-folder form. */
export function tabContent(id: string): { kind: 'fixed' | 'folder' | 'edit' | 'new'; folder?: string } | undefined {
  if (id.startsWith(FOLDER_TAB)) return { kind: 'folder', folder: id.slice(FOLDER_TAB.length) };
  if (id.startsWith(EDIT_FOLDER_TAB)) return { kind: 'edit', folder: id.slice(EDIT_FOLDER_TAB.length) };
  if (id === NEW_FOLDER_TAB) return { kind: 'new' };
  if (libraryTabs.some((t) => t.id === id)) return { kind: 'fixed' };
  return undefined;
}

/** The editor a right click opens, or nothing for tabs that are not folders. */
export const editorTabFor = (id: string) => (id.includes(FOLDER_TAB) ? EDIT_TAB + id : undefined);
