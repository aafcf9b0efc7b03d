// Shared viewing in Chromium against the fake hub: one user starts it from the title menu
// and copies the invitation, another joins from the join page; owner and follower rows,
// members and chat as both pages see them.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import WebSocket from 'ws';

import { serviceSuite } from './common.mjs';
import { sessionTokens, waitFor } from './service.mjs';

const env = serviceSuite();
const hubKeys = () => [...env.svc.hubs.hubs.keys()];
const rowText = (page) => page.textContent('.player_footer .bottom_row');
const chatLines = (page) => page.$$eval('.wt_chat_message', (els) => els.map((e) => e.textContent));

describe('shared viewing', () => {
  it('started from the title menu, joined by the copied link, with the owner named and a chat both sides see', () =>
    env.withApp({ storage: sessionTokens(env.svc, 'demo').storage }, async (owner) => {
      await owner.page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await owner.page.click('.index-block-content-element-info >> nth=0');
      await owner.page.click('.watch_button3');
      await owner.page.click('text=Смотреть вместе');
      await owner.page.waitForSelector('.wt_page');
      const [key] = await waitFor(() => hubKeys().length === 1 && hubKeys());
      assert.match(key, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      await owner.page.waitForFunction(() => document.querySelector('.player_footer .bottom_row')?.textContent.includes('Сезоны и серии'));

      await owner.page.click('text=Участники');
      await owner.page.click('text=Скопировать приглашение');
      const link = await owner.page.evaluate(() => navigator.clipboard.readText());
      assert.match(link, new RegExp(`^https://127\\.0\\.0\\.1:18108/watch_together/\\d+\\?hub=${key}$`));

      await env.withApp({ storage: sessionTokens(env.svc, 'sakura').storage }, async (guest) => {
        await guest.page.click('text=Войти в совместный просмотр');
        await guest.page.fill('.settings-value-input', link);
        await guest.page.click('button:text-is("Войти")');
        await guest.page.waitForSelector('.wt_page');
        await waitFor(() => env.svc.hubs.state(key)?.users.length === 2);
        await guest.page.waitForFunction(() => document.querySelector('.player_footer .bottom_row')?.textContent === 'supervisor_accountПлеером управляет demo');
        assert.match(await rowText(owner.page), /Сезоны и серии/);

        await owner.page.waitForFunction(() => document.querySelectorAll('.wt_members_member').length === 2);
        const cards = await owner.page.$$eval('.wt_members_member', (els) => els.map((e) => e.querySelector('.wt_member_username').textContent));
        assert.deepEqual(cards, ['demo', 'sakura']);
        assert.equal(await owner.page.textContent('.wt_member_creator'), 'Создатель');

        await guest.page.fill('.wt_chat_new_message input', '  привет всем  ');
        await guest.page.press('.wt_chat_new_message input', 'Enter');
        await owner.page.click('text=Чат');
        await owner.page.fill('.wt_chat_new_message input', 'хай');
        await owner.page.click('.wt_chat_new_message button');
        for (const page of [owner.page, guest.page]) {
          await page.waitForFunction(() => document.querySelectorAll('.wt_chat_message').length === 2);
          assert.deepEqual(await chatLines(page), ['sakuraпривет всем', 'demoхай']);
        }
        assert.equal(await guest.page.inputValue('.wt_chat_new_message input'), '');
      });

      // The guest's page is gone; the hub tells the owner.
      await owner.page.click('text=Участники');
      await owner.page.waitForFunction(() => document.querySelectorAll('.wt_members_member').length === 1);
    }));

  it('a follower goes to the episode and translation the owner reports and asks for their sources', () =>
    env.withApp({ storage: sessionTokens(env.svc, 'sakura').storage }, async ({ page }) => {
      // The owner is a plain client of the hub, there first.
      const key = 'follow-hub';
      const ownerWs = new WebSocket(`${env.svc.urls.main.replace('http', 'ws')}/ws3/connect?subs=hub_${key}`, {
        headers: { Authorization: `Bearer ${env.svc.auth.tokensFor('demo').accessToken}` },
      });
      await new Promise((r) => ownerWs.once('open', r));
      try {
        await page.click('text=Войти в совместный просмотр');
        await page.fill('.settings-value-input', `https://127.0.0.1:18108/watch_together/1?hub=${key}`);
        await page.click('button:text-is("Войти")');
        await page.waitForSelector('.wt_page');
        await waitFor(() => env.svc.hubs.state(key)?.users.length === 2);
        // The first episode's sources are asked for before anything is followed.
        await waitFor(() => env.svc.log.find({ path: /^\/kodik\/additional\/1\/1$/ }).length > 0);
        const watch_data = { is_paused: false, time: 100, episode: 3, anime_id: 1, translation: 'AniDub' };
        ownerWs.send(JSON.stringify({ key: 'send_my_data', value: { key, watch_data } }));
        const asked = await waitFor(() => env.svc.log.find({ path: '/kodik/additional/1/3' }).at(-1));
        assert.equal(new URLSearchParams(asked.query).get('translation'), 'AniDub');
        assert.equal(await page.textContent('.player_footer .bottom_row'), 'supervisor_accountПлеером управляет demo');
      } finally {
        ownerWs.close();
      }
    }));
});
