import { useState } from 'react';
import { changePassword, passwordProblem, passwordTexts } from './password';
import { SettingBlock, type BlockProps } from './SettingBlock';

export function PasswordSetting(props: BlockProps) {
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const [result, setResult] = useState('');

  const submit = () => {
    const problem = passwordProblem(first, second);
    if (problem) {
      setResult(problem);
      return;
    }
    changePassword(first).then(
      () => {
        setResult(passwordTexts.changed);
        setFirst('');
        setSecond('');
      },
      () => setResult(passwordTexts.failed),
    );
  };

  return (
    <SettingBlock {...props} title="Смена пароля" keywords="смена пароля">
      <input
        type="password"
        className="search_input settings-value-input"
        placeholder="Введите новый пароль"
        value={first}
        onChange={(e) => setFirst(e.target.value)}
      />
      <input
        type="password"
        className="search_input settings-value-input"
        placeholder="Введите новый пароль еще раз"
        value={second}
        onChange={(e) => setSecond(e.target.value)}
      />
      {result !== '' && <div className="settings-result-text">{result}</div>}
      <button onClick={submit}>Сменить</button>
    </SettingBlock>
  );
}
