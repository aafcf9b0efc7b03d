import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { fakeApi } from '../../test/fakeApi';
import { renderWithStore } from '../../test/render';
import { clearWebStorage, freshShell } from '../../test/shell';
import type { BridgeShim } from '../bridgeShim';
import { AuthScreen } from './AuthScreen';

let shim: BridgeShim;
let api: ReturnType<typeof fakeApi>;
beforeEach(() => {
  shim = freshShell();
  clearWebStorage();
  api = fakeApi({ '* *': () => ({}) });
});

const menuTo = (label: string) => {
  fireEvent.click(screen.getByText('Вы также можете использовать другие методы авторизации'));
  fireEvent.click(screen.getByText(label));
};

describe('AuthScreen', () => {
  it.each([
    ['windows', 'Авторизоваться через браузер'],
    ['linux', 'Войти'],
  ])('on %s it opens with %s', (os, button) => {
    shim.osType = os;
    renderWithStore(<AuthScreen getUserInfo={() => {}} />);
    expect(screen.getByText(button)).toBeInTheDocument();
  });

  it('the browser button opens the product site through the opener', () => {
    shim.osType = 'windows';
    shim.handle('plugin:opener|open_path', () => null);
    renderWithStore(<AuthScreen getUserInfo={() => {}} />);
    fireEvent.click(screen.getByText('Авторизоваться через браузер'));
    expect(shim.calls.find((c) => c.cmd === 'plugin:opener|open_path')?.args).toEqual({ path: 'https://127.0.0.1:18107/auth/goapp' });
  });

  it('the name typed in the password form is the address of the e-mail form', () => {
    renderWithStore(<AuthScreen getUserInfo={() => {}} />);
    fireEvent.change(screen.getByPlaceholderText('Имя пользователя'), { target: { value: 'someone' } });
    menuTo('с Email');
    expect(screen.getByPlaceholderText('Email')).toHaveValue('someone');
  });

  it('an address without an at sign shows the error line, sends nothing and leaves no spinner', () => {
    renderWithStore(<AuthScreen getUserInfo={() => {}} />);
    menuTo('с Email');
    fireEvent.change(screen.getByPlaceholderText('Email'), { target: { value: 'no-at-sign' } });
    fireEvent.click(screen.getByText('Продолжить'));
    expect(screen.getByText('Ошибка авторизации. Проверьте данные')).toBeInTheDocument();
    expect(document.querySelector('.loader')).toBeNull();
    expect(api.urls()).toEqual([]);
    // The line stays after a change of method.
    menuTo('с помощью пароля');
    expect(screen.getByText('Ошибка авторизации. Проверьте данные')).toBeInTheDocument();
  });
});
