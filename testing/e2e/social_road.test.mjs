// The library, friends, profile, settings and shared viewing in the real binary against
// the fake service: what each page shows from the service, a friend request accepted,
// and a shared viewing whose hub connection and chat go through the shell's socket plugin.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { clickText, find, findByText, signIn, startRoad, type, until } from './service.mjs';

let road;
let app;
before(async () => {
  road = await startRoad({ media: false });
  app = await startApp();
  await signIn(app);
});
after(async () => {
  await app?.quit();
  app?.home?.cleanup();
  await road?.close();
});

const texts = (selector) => app.script(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);
// Some buttons only show while the side bar is hovered, and the bar widens under the
// pointer; a script click reaches them where they are.
const scriptClick = (selector) => app.script('document.querySelector(arguments[0]).click()', selector);
async function openFromNav(icon, pageSelector) {
  await app.script(
    `[...document.querySelectorAll('.navigation button')].find((b) => b.querySelector('.material-symbols-rounded')?.textContent === arguments[0]).click()`,
    icon,
  );
  await find(app, pageSelector);
  // The half-second transition page takes the target it saw first: wait it out.
  await app.waitFor('return !document.querySelector(".loading-page")');
}

test('the library lists its fixed tabs and the folders from the service, and shows the history', async () => {
  await openFromNav('bookmark', '.library_page');
  await until(async () => (await texts('.library_page .page_tab')).includes('Заброшено'), 'folder tabs');
  const tabs = await texts('.library_page .page_tab');
  assert.deepEqual(tabs.slice(0, 3), ['Недавно смотрели', 'История', 'Скачаное']);
  for (const folder of ['Буду смотреть', 'Просмотрено', 'Заброшено']) assert.ok(tabs.includes(folder), `${tabs}`);
  await clickText(app, '.library_page .page_tab', 'История');
  await until(async () => (await texts('.library_page .page_tab_content')).join('').includes('эпизод'), 'history entries');
});

test('a received friend request is accepted on the friends page', async () => {
  await openFromNav('group_search', '.friends-block');
  await findByText(app, '.friends-block-element-main-info-username', 'kenji').catch(async (e) => {
    assert.fail(`${e.message}; page: ${await app.script('return document.querySelector(".page")?.innerText')}`);
  });
  assert.equal(road.svc.social.status('demo', 'kenji'), 'received');
  await clickText(app, '.friends-block button', 'Принять');
  await until(() => road.svc.social.status('demo', 'kenji') === 'friend', 'the request accepted');
});

test('the own profile and the settings page show what the service knows', async () => {
  await scriptClick('.nav-user');
  await find(app, '.profile-block');
  await until(async () => (await texts('.profile-avatar-block-info-username')).join('').includes('@demo'), 'profile name');
  await scriptClick('.nav-user-settings');
  await find(app, '.settings-page');
  await until(async () => (await texts('.settings-page')).join('').includes('IP: 127.0.0.1'), 'connection info');
});

test('shared viewing: the hub gets the owner through the socket plugin, and a chat line comes back', async () => {
  await openFromNav('home', '.index-block-content-element-info');
  await app.script('document.querySelector(".index-block-content-element-info").click()');
  await find(app, '.watch_button3');
  await app.script('document.querySelector(".watch_button3").click()');
  await clickText(app, 'button, div, span', 'Смотреть вместе');
  await find(app, '.wt_page');
  await until(() => road.svc.hubs.hubs.size === 1, 'a hub joined');
  const [key] = road.svc.hubs.hubs.keys();
  await until(() => road.svc.hubs.state(key)?.owner === 'demo', 'demo owning the hub');

  await clickText(app, '.wt_page *', 'Чат');
  await type(app, '.wt_chat_new_message input', 'привет из приложения');
  await scriptClick('.wt_chat_new_message button');
  await until(async () => (await texts('.wt_chat_message')).includes('demoпривет из приложения'), 'the chat line echoed');
  assert.ok(road.svc.hubs.received.some((f) => f.key === key && f.username === 'demo' && f.text.includes('привет из приложения')));
});
