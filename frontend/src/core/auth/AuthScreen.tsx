import { useState, type KeyboardEvent, type ReactNode } from 'react';

import { loadApiClient } from '../apiAccess';
import { openPath, osType } from '../bridge';
import { logoImage, Spinner } from '../chrome';
import { storeSignIn } from '../persistence/tokens';
import { settings } from '../deployment';
import { emailCodeForRequest } from './emailCode';
import './auth.css';

export type SignInMethod = 'browser' | 'passwd' | 'email' | 'menu';

export const productSite = `https://${settings.productSite}`;

export const defaultSignInMethod = (os: string): SignInMethod => (os === 'windows' ? 'browser' : 'passwd');

interface TokenPair {
  accessToken?: unknown;
  refreshToken?: unknown;
}

const hasPair = (p: TokenPair | undefined): p is { accessToken: string; refreshToken: string } =>
  typeof p?.accessToken === 'string' && p.accessToken !== '' && typeof p.refreshToken === 'string' && p.refreshToken !== '';

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="auth-input">
      <span className="auth-input-label">{label}</span>
      {children}
    </label>
  );
}

// Enter in a field of the form does what its button does.
const onEnter = (submit: () => unknown) => (e: KeyboardEvent) => {
  if (e.key === 'Enter') void submit();
};

const ErrorLine = () => <p className="auth-error">Ошибка авторизации. Проверьте данные</p>;

/** Shown while nobody is signed in; every way in ends with the tokens stored and getUserInfo. */
export function AuthScreen({ getUserInfo }: { getUserInfo: () => unknown }) {
  const [method, setMethod] = useState<SignInMethod>(() => defaultSignInMethod(osType()));
  const [name, setName] = useState('');
  const [password, setPassword] = useState('');
  const [codeSent, setCodeSent] = useState(false);
  const [error, setError] = useState(false);
  const [busy, setBusy] = useState(false);

  const signedIn = (pair: TokenPair | undefined) => {
    if (!hasPair(pair)) return;
    storeSignIn(pair.accessToken, pair.refreshToken);
    getUserInfo();
  };

  const passwordSignIn = async () => {
    setBusy(true);
    try {
      const { apiClient } = await loadApiClient();
      const res = await apiClient.post<TokenPair>('app2/auth/login', { username: name, password });
      setBusy(false);
      signedIn(res.data);
    } catch {
      setBusy(false);
      setError(true);
      setName('');
      setPassword('');
    }
  };

  const requestCode = async () => {
    setBusy(true);
    if (!name.includes('@')) {
      setError(true);
      setBusy(false);
      return;
    }
    try {
      const { apiClient } = await loadApiClient();
      await apiClient.post('app2/auth/email/send', { redirect: `${productSite}/auth/email`, email: name });
      setCodeSent(true);
      setError(false);
      setPassword('');
    } catch {
      setError(true);
      setName('');
      setPassword('');
    }
    setBusy(false);
  };

  const codeSignIn = async () => {
    setBusy(true);
    try {
      const { apiClient } = await loadApiClient();
      const res = await apiClient.post<TokenPair>('app2/auth/email/login', { code: emailCodeForRequest(password) });
      setBusy(false);
      signedIn(res.data);
    } catch {
      setError(true);
      setBusy(false);
    }
  };

  const browserSignIn = () => void openPath(`${productSite}/auth/goapp`).catch(() => {});

  return (
    <div className="auth_container">
      <img src={logoImage} alt="logo" className="logo" />
      <div className="auth_container_2">
        <p className="auth_text">Смотри 100+ аниме в 4К качестве вместе с друзьями</p>
        {busy && <Spinner />}
        {method === 'browser' && (
          <>
            <button className="auth_button" onClick={browserSignIn}>
              Авторизоваться через браузер
            </button>
            <p className="auth_text_2">
              Вы будете перенаправленны на сайт. Авторизируйтесь на сайте, а после вернитесь в приложение.
            </p>
          </>
        )}
        {method === 'passwd' && (
          <>
            {error && <ErrorLine />}
            <Field label="Имя пользователя">
              <input className="auth-input-input" type="text" name="username" placeholder="Имя пользователя" value={name} onChange={(e) => setName(e.target.value)} onKeyDown={onEnter(passwordSignIn)} />
            </Field>
            <Field label="Пароль">
              <input className="auth-input-input" type="password" name="password" placeholder="Пароль" value={password} onChange={(e) => setPassword(e.target.value)} onKeyDown={onEnter(passwordSignIn)} />
            </Field>
            <button className="auth-enter-button" onClick={passwordSignIn}>
              Войти
            </button>
          </>
        )}
        {method === 'email' && (
          <>
            {error && <ErrorLine />}
            <Field label="Email">
              <input className="auth-input-input" type="email" name="email" placeholder="Email" value={name} onChange={(e) => setName(e.target.value)} onKeyDown={onEnter(codeSent ? codeSignIn : requestCode)} />
            </Field>
            {codeSent && (
              <Field label="Код с почты">
                <input className="auth-input-input" type="password" name="password" placeholder="Код с почты" value={password} onChange={(e) => setPassword(e.target.value)} onKeyDown={onEnter(codeSignIn)} />
              </Field>
            )}
            <button className="auth-enter-button" onClick={codeSent ? codeSignIn : requestCode}>
              Продолжить
            </button>
          </>
        )}
        {method === 'menu' && (
          <>
            <button className="auth-choose-menu-button" onClick={() => setMethod('browser')}>
              через браузер
            </button>
            <button className="auth-choose-menu-button" onClick={() => setMethod('passwd')}>
              с помощью пароля
            </button>
            <button className="auth-choose-menu-button" onClick={() => setMethod('email')}>
              с Email
            </button>
          </>
        )}
        {method !== 'menu' && (
          <button className="text_button" onClick={() => setMethod('menu')}>
            Вы также можете использовать другие методы авторизации
          </button>
        )}
      </div>
    </div>
  );
}
