import { useEffect, useState } from 'react';
import { AltConnectionSetting, RichPresenceSetting, SkipsSetting } from './ChoiceSettings';
import { FavouriteTranslationSetting, SkipTimeSetting } from './FieldSettings';
import { ConnectionInfoSetting, VersionSetting } from './InfoSettings';
import { PasswordSetting } from './PasswordSetting';

export const HIGHLIGHT_CLASS = 'queried-setting';
// Swapped in for a moment on every query change so the highlight's animation runs anew.
export const HIGHLIGHT_RESTART_CLASS = 'queried-setting-restart';
export const HIGHLIGHT_RESTART_MS = 10;

export function SettingsPage() {
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(HIGHLIGHT_CLASS);

  useEffect(() => {
    setHighlight(HIGHLIGHT_RESTART_CLASS);
    const t = setTimeout(() => setHighlight(HIGHLIGHT_CLASS), HIGHLIGHT_RESTART_MS);
    return () => clearTimeout(t);
  }, [query]);

  const block = { query, highlight };
  return (
    <div className="index-block settings-page">
      <input
        className="search_input"
        placeholder="Поиск по параметрам"
        value={query}
        onChange={(e) => setQuery(e.target.value.toLowerCase())}
      />
      <VersionSetting {...block} />
      <ConnectionInfoSetting {...block} />
      <PasswordSetting {...block} />
      <RichPresenceSetting {...block} />
      <AltConnectionSetting {...block} />
      <SkipsSetting {...block} />
      <SkipTimeSetting {...block} />
      <FavouriteTranslationSetting {...block} />
    </div>
  );
}
