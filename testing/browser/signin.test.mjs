// The sign-in screen and deep links against the fake service.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { serviceSuite, userShown } from './common.mjs';
import { storedToken } from './harness.mjs';
import { sessionTokens, waitFor } from './service.mjs';

const env = serviceSuite();
const posts = (path) => env.svc.log.find({ method: 'POST', path });
const errorLine = 'text=Ошибка авторизации. Проверьте данные';
const otherMethods = 'text=Вы также можете использовать другие методы авторизации';

describe('sign-in screen', () => {
  it('password: a wrong one shows the error and empties both fields; the right one signs in', () =>
    env.withApp({}, async ({ page, files }) => {
      await page.fill('input[name="username"]', 'demo');
      await page.fill('input[name="password"]', 'wrong');
      await page.click('.auth-enter-button');
      await page.waitForSelector(errorLine);
      assert.deepEqual([await page.inputValue('input[name="username"]'), await page.inputValue('input[name="password"]')], ['', '']);

      await page.fill('input[name="username"]', 'demo');
      await page.fill('input[name="password"]', 'demo12345');
      await page.click('.auth-enter-button');
      await userShown(page, 'demo');
      assert.deepEqual(posts('/app2/auth/login').map((e) => JSON.parse(e.body)), [
        { username: 'demo', password: 'wrong' },
        { username: 'demo', password: 'demo12345' },
      ]);
      assert.ok((await storedToken(page, 'access')) && (await storedToken(page, 'refresh')) && (await storedToken(page, 'refreshTime')));
      await waitFor(async () => (await files())['userinfo.json']);
      assert.equal(JSON.parse((await files())['userinfo.json']).username, 'demo');
    }));

  it('e-mail: no at sign sends nothing; the code goes out without the first L, l, R and r', () =>
    env.withApp({}, async ({ page }) => {
      await page.click(otherMethods);
      await page.click('text=с Email');
      await page.fill('input[name="email"]', 'demo.example.test');
      await page.click('text=Продолжить');
      await page.waitForSelector(errorLine);
      assert.equal(await page.$('.loader'), null);
      assert.deepEqual(posts('/app2/auth/email/send'), []);

      await page.fill('input[name="email"]', 'demo@example.test');
      await page.click('text=Продолжить');
      await page.waitForSelector('input[placeholder="Код с почты"]');
      assert.equal(await page.$(errorLine), null);
      const [send] = posts('/app2/auth/email/send');
      assert.deepEqual(JSON.parse(send.body), { redirect: 'https://127.0.0.1:18107/auth/email', email: 'demo@example.test' });

      // "LlRr9" goes out as "9": the fake knows no such code, and the typed texts stay.
      await page.fill('input[name="password"]', 'LlRr9');
      await page.click('text=Продолжить');
      await page.waitForSelector(errorLine);
      assert.equal(await page.inputValue('input[name="password"]'), 'LlRr9');

      const code = env.svc.auth.mail.at(-1).code;
      await page.fill('input[name="password"]', `L${code.slice(0, 3)}r${code.slice(3)}`);
      await page.click('text=Продолжить');
      await userShown(page, 'demo');
      assert.deepEqual(posts('/app2/auth/email/login').map((e) => JSON.parse(e.body).code), ['9', code]);
    }));

  it('e-mail: Enter in the address field asks for the code, Enter in the code field signs in', () =>
    env.withApp({}, async ({ page }) => {
      await page.click(otherMethods);
      await page.click('text=с Email');
      await page.fill('input[name="email"]', 'demo@example.test');
      await page.press('input[name="email"]', 'Enter');
      await page.waitForSelector('input[placeholder="Код с почты"]');
      assert.equal(posts('/app2/auth/email/send').length, 1);
      await page.fill('input[name="password"]', env.svc.auth.mail.at(-1).code);
      await page.press('input[name="password"]', 'Enter');
      await userShown(page, 'demo');
      assert.deepEqual(posts('/app2/auth/email/login').map((e) => JSON.parse(e.body).code), [env.svc.auth.mail.at(-1).code]);
    }));

  it('browser: on Windows the screen opens with it, and it opens the product site', () =>
    env.withApp({ osType: 'windows' }, async ({ page, calls }) => {
      await page.click('text=Авторизоваться через браузер');
      const opened = (await calls()).filter((c) => c.cmd === 'plugin:opener|open_path');
      assert.deepEqual(opened.map((c) => c.args), [{ path: 'https://127.0.0.1:18107/auth/goapp' }]);
    }));
});

describe('deep links', () => {
  const signInLink = (pair) => `mrvl://auth?access=${encodeURIComponent(pair.accessToken)}&refresh=${encodeURIComponent(pair.refreshToken)}`;

  it('a sign-in link while signed out signs in', () =>
    env.withApp({}, async ({ page, emit }) => {
      await page.waitForSelector('.auth_container');
      await emit('deep-link://new-url', [signInLink(env.svc.auth.tokensFor('sakura'))]);
      await userShown(page, 'sakura');
    }));

  it('a sign-in link while signed in is ignored', () => {
    const session = sessionTokens(env.svc, 'demo');
    return env.withApp({ storage: session.storage }, async ({ page, emit }) => {
      await userShown(page, 'demo');
      env.svc.log.clear();
      await emit('deep-link', signInLink(env.svc.auth.tokensFor('kenji')));
      await page.waitForTimeout(500);
      assert.equal(await storedToken(page, 'access'), session.accessToken);
      assert.deepEqual(env.svc.log.find({ path: '/users/me' }), []);
      assert.equal(await page.textContent('.nav-user-name'), 'demo');
    });
  });

  it('profile and title links open their pages', () =>
    env.withApp({ storage: sessionTokens(env.svc).storage }, async ({ page, emit }) => {
      await userShown(page, 'demo');
      await emit('deep-link', 'mrvl://profile?username=sakura');
      await page.waitForSelector('.profile-avatar-block-info-username:has-text("sakura")');
      await emit('deep-link://new-url', ['mrvl://anime?id=3']);
      await waitFor(() => env.svc.log.find({ path: '/anime/ids' }).some((e) => new URLSearchParams(e.query).get('ids') === '3'));
    }));
});
