// The folder editor and the new-folder form. Every request ends with a modal alert;
// nothing asks for confirmation first.
import { useState } from 'react';
import { useAppDispatch } from '../core/hooks';
import { deleteFolder, emptyFolder, fetchFolder, renameFolder } from '../catalogue';
import { openPage } from '../core/navigation';
import { logRequestError } from '../core/requestError';

async function withAlert(action: () => Promise<unknown>): Promise<void> {
  try {
    await action();
    window.alert('Успех!');
  } catch (e) {
    logRequestError(e);
    window.alert('Ошибка!');
  }
}

function FormBlock({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="folders_edit_el">
      <p className="folders_edit_title">{label}</p>
      {children}
    </div>
  );
}

export function FolderEditor({ title }: { title: string }) {
  const [name, setName] = useState('');
  return (
    <>
      <div className="index-page-block-title wl">{`${title} (редактирование)`}</div>
      <div className="index-block-content folders-settings-block-content">
        <FormBlock label="Новое название">
          <input className="search_input settings-value-input" value={name} onChange={(e) => setName(e.target.value)} />
          <button onClick={() => withAlert(() => renameFolder(title, name))}>Применить</button>
        </FormBlock>
        <FormBlock label="Прочие действия">
          <div className="horizontal_buttons">
            <button onClick={() => withAlert(() => emptyFolder(title))}>Очистить папку</button>
            <button onClick={() => withAlert(() => deleteFolder(title))}>Удалить папку</button>
          </div>
        </FormBlock>
      </div>
    </>
  );
}

export function NewFolderForm() {
  const dispatch = useAppDispatch();
  const [name, setName] = useState('');
  const create = async () => {
    try {
      await fetchFolder(name);
    } catch (e) {
      logRequestError(e);
      window.alert('Ошибка!');
      return;
    }
    // Opening the library again loads the folder list anew.
    dispatch(openPage('my'));
  };
  return (
    <>
      <div className="index-page-block-title wl">Новая папка</div>
      <div className="index-block-content folders-settings-block-content">
        <FormBlock label="Название папки">
          <input className="search_input settings-value-input" value={name} onChange={(e) => setName(e.target.value)} />
          <button onClick={create}>Создать</button>
        </FormBlock>
      </div>
    </>
  );
}
