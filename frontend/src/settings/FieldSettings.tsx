// Settings typed into a field: the manual skip length and the favourite translation.
import { useEffect, useState } from 'react';
import { getFavouriteTranslation, getSkipTime, setFavouriteTranslation, setSkipTime } from '../core/persistence/preferences';
import { SettingBlock, type BlockProps } from './SettingBlock';
import { suggestTranslations } from './translationSuggestions';

export function SkipTimeSetting(props: BlockProps) {
  // 0 stands for "nothing typed": the field then shows the length in use.
  const [value, setValue] = useState(0);
  const change = (text: string) => {
    const n = text.trim() === '' ? 0 : Number(text);
    const typed = Number.isFinite(n) ? n : 0;
    setSkipTime(String(typed));
    setValue(typed);
  };
  return (
    <SettingBlock {...props} title="Самостоятельная перемотка опенинга" keywords="самостоятельная перемотка опенинга">
      <div className="value-block">
        Количество секунд на которое будет перематывать кнопка для самостоятельной перемотки опенинга
      </div>
      <input
        type="number"
        className="search_input settings-value-input"
        placeholder="Введите кол-во секунд"
        min={10}
        max={300}
        step={5}
        value={value === 0 ? getSkipTime() : value}
        onChange={(e) => change(e.target.value)}
      />
    </SettingBlock>
  );
}

export function FavouriteTranslationSetting(props: BlockProps) {
  const [text, setText] = useState(getFavouriteTranslation);
  const { query } = props;
  useEffect(() => {
    setText((t) => (t === '' ? getFavouriteTranslation() : t));
  }, [query]);

  const put = (value: string) => {
    setText(value);
    setFavouriteTranslation(value);
  };
  return (
    <SettingBlock {...props} title="Избранная озвучка" keywords="избранная озвучка">
      <div className="value-block">Если вы укажите свою любимую озвучку, то плеер станет ее выбирать автоматически</div>
      <input
        className="search_input settings-value-input"
        placeholder="Начните писать"
        value={text}
        onChange={(e) => put(e.target.value)}
      />
      {text !== '' && (
        <div className="settings-horizontal-buttons">
          {suggestTranslations(text).map((entry) => (
            <button key={entry} onClick={() => put(entry)}>
              {entry}
            </button>
          ))}
        </div>
      )}
    </SettingBlock>
  );
}
