// Settings chosen with a row of buttons. Each reads its stored value once and follows its
// own writes; the parts that use the value read it again whenever they need it.
import { useState } from 'react';
import {
  getAltConnection,
  isRichPresenceDisabled,
  setAltConnection,
  setRichPresenceDisabled,
  setSkipsCategory,
  storageKeys,
  type AltConnection,
  type SkipsCategory,
} from '../core/persistence/preferences';
import { SettingBlock, type BlockProps } from './SettingBlock';

const onOff = (on: boolean) => (on ? 'Включено' : 'Выключено');

export function RichPresenceSetting(props: BlockProps) {
  const [on, setOn] = useState(() => !isRichPresenceDisabled());
  const toggle = () => {
    setRichPresenceDisabled(on);
    setOn(!on);
  };
  return (
    <SettingBlock {...props} title="Отображение активности в Discord" keywords="отображение активности в discord">
      <div className="value-block">{`Текущее значение: ${onOff(on)}`}</div>
      <div className="settings-horizontal-buttons">
        <button onClick={toggle}>{on ? 'Выключить' : 'Включить'}</button>
      </div>
    </SettingBlock>
  );
}

const altLabels: Record<AltConnection, string> = { auto: 'Авто', true: 'Включено', false: 'Выключено' };

export function AltConnectionSetting(props: BlockProps) {
  const [value, setValue] = useState(getAltConnection);
  const choose = (v: AltConnection) => () => {
    setAltConnection(v);
    setValue(v);
  };
  return (
    <SettingBlock {...props} title="Использовать альтернативное подключение" keywords="использовать альтернативное подключение">
      <div className="value-block">
        {'Если включено, то в плеере будет использоваться альтернативное соединение. Используйте если испытываете проблемы с воспроизведением видео. Текущее значение: ' +
          altLabels[value]}
      </div>
      <div className="settings-horizontal-buttons">
        <button onClick={choose('auto')}>Авто</button>
        <button onClick={choose('true')}>Включить</button>
        <button onClick={choose('false')}>Выключить</button>
      </div>
    </SettingBlock>
  );
}

const skipsLabels: Record<SkipsCategory, string> = { none: 'Никакие', verified: 'Проверенные', all: 'Все' };

// The stored text as it is: a value of no known category shows no label here, although
// the player treats it as "all".
function storedSkipsCategory(): string {
  const v = localStorage.getItem(storageKeys.skipsCategory) ?? '';
  return v.length <= 1 ? 'verified' : v;
}

export function SkipsSetting(props: BlockProps) {
  const [value, setValue] = useState(storedSkipsCategory);
  const choose = (v: SkipsCategory) => () => {
    setSkipsCategory(v);
    setValue(v);
  };
  const label = Object.hasOwn(skipsLabels, value) ? skipsLabels[value as SkipsCategory] : '';
  return (
    <SettingBlock {...props} title="Пропуск моментов (опенинги/эндинги)" keywords="пропуск моментов опенинг эндинг скип">
      <div className="value-block">{`Текущее значение: ${label}`}</div>
      <div className="settings-horizontal-buttons">
        {(Object.keys(skipsLabels) as SkipsCategory[]).map((c) => (
          <button key={c} onClick={choose(c)}>
            {skipsLabels[c]}
          </button>
        ))}
      </div>
    </SettingBlock>
  );
}
