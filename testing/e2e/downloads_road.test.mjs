// The offline download road in the real binary: an episode downloaded from its row,
// its progress in the title bar and the downloads tab, played from disk with the media
// host gone, then deleted with its files.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { episodeMedia, episodeTag } from '../fake-service/hlsMedia.mjs';
import { STUDIO } from '../fake-service/routes/player.mjs';
import { startApp } from './harness.mjs';
import { click, clickIcon, clickText, find, findByText, openFirstTitle, signIn, startRoad } from './service.mjs';

const PIECES = 3;

let road;
let app;
let appData;
before(async () => {
  // Three 2 s pieces: the manager pauses 3 s after each.
  road = await startRoad({ media: { qualities: [480], seconds: 2 * PIECES }, preflightFront: true });
  Object.assign(road.svc.player, {
    // The first episode lists 720 too, but only 480 is downloaded (and only 480 exists
    // on the host). Each episode's media lie in a folder of its own.
    primary: (id, episode, translation) =>
      translation === STUDIO
        ? (episode === 1 ? [720, 480] : [480]).map((quality) => ({ quality, src: episodeMedia(road.hls.url, id, episode, translation).hls(quality), uploader: 'demo', translation, id: `${id}-${episode}-${quality}` }))
        : [],
    kodik: () => [],
    availability: (id) => [{ anime_id: id, episode: 1, translation: STUDIO, quality: 480 }],
  });
  app = await startApp();
  appData = join(app.env.XDG_DATA_HOME, 'net.morvale.papp');
});
after(async () => {
  await app?.quit();
  app?.home?.cleanup();
  await road?.close();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const text = (selector) => app.script(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);
const frags = () => (existsSync(join(appData, 'frags')) ? readdirSync(join(appData, 'frags')).sort() : []);
const records = () => JSON.parse(readFileSync(join(appData, 'cache', 'frags.json'), 'utf8'));

const playing = (timeoutMs) =>
  app.waitFor('const v = document.querySelector("video"); return v && v.currentTime > 1 && !v.paused && !v.error', timeoutMs);

test('download an episode, follow it to the end, play it from disk, delete it', async () => {
  await signIn(app);
  const name = await openFirstTitle(app);
  // A record file cut inside a Cyrillic letter, as a crash mid-write leaves it: the
  // download sets it aside whole and records its own pieces afresh.
  const damaged = Buffer.concat([Buffer.from('[{"server": "x", "epTitle": "Ата', 'utf8'), Buffer.from([0xd0])]);
  mkdirSync(join(appData, 'cache'), { recursive: true });
  writeFileSync(join(appData, 'cache', 'frags.json'), damaged);

  // The row's download button, then translation, quality and "Скачать" in its dialog.
  await click(app, '.immersive-list-anime-page-episodes-episode:first-of-type .ilap-episode-right .ilap-episode-button');
  await find(app, '.diag-window');
  await clickText(app, '.diag-choices button', STUDIO);
  await clickText(app, '.diag-choices button', '480p');
  await clickText(app, '.diag-actions button', 'Скачать');
  await app.waitFor('return !document.querySelector(".diag-window")');
  const ending = ` 1 эп. в ${STUDIO} (480p)`;
  let title;

  // The title bar counts the running download and leads to the downloads tab, which
  // shows its percentage piece by piece.
  await app.waitFor('return document.querySelector(".titlebar-downloads .titlebar-text")?.textContent === "Скачивание 1 серии..."');
  await click(app, '.titlebar-downloads');
  await find(app, '.downloads_page');
  const seen = new Set();
  for (const end = Date.now() + 40000; ; await sleep(150)) {
    const percents = await text('.downloads_el_percent');
    for (const p of percents) seen.add(p);
    title = (await text('.downloads_block_el .downloads_el_title')).find((t) => t.endsWith(ending));
    if (percents.length === 0 && title) break;
    if (Date.now() > end) {
      const page = await app.script('return document.querySelector(".downloads_page")?.innerText');
      const asked = road.svc.log.find({ host: 'hls' }).map((e) => `${e.method} ${e.path}`);
      assert.fail(`download did not finish; percentages seen: ${[...seen]}; page: ${page}; files: ${frags()}; asked: ${asked}`);
    }
  }
  assert.deepEqual(await text('.downloads_el_title'), [title], 'only under "Скачано"');
  assert.ok(name.startsWith(title.slice(0, -ending.length)), `${title} names ${name}`);
  assert.ok(seen.has('33%') && seen.has('67%'), `progress shown per piece: ${[...seen]}`);
  assert.equal(await app.script('return !!document.querySelector(".titlebar-downloads")'), false);
  const blockTitles = await text('.index-page-block-title');
  assert.deepEqual(blockTitles, ['Скачивается', 'Скачано', 'Скачано частично']);

  // The playlist and every piece on disk, each recorded under its path on the host.
  const files = frags();
  assert.equal(files.filter((f) => f.endsWith('.m3u8')).length, 1);
  assert.equal(files.filter((f) => f.endsWith('.ts')).length, PIECES);
  const id = road.svc.data.titles.find((t) => t.titles.russian === name).id;
  const folder = (episode) => `episodes/${episodeTag(id, episode, STUDIO)}/hls/480`;
  assert.deepEqual(
    records().map((r) => r.server).sort(),
    [`${folder(1)}/index.m3u8`, ...Array.from({ length: PIECES }, (_, n) => `${folder(1)}/seg00${n}.ts`)].sort(),
  );
  assert.deepEqual(readFileSync(join(appData, 'cache', 'frags.json.damaged')), damaged, 'the damaged file kept byte for byte');

  // With the media host gone the episode plays from the recorded files: 720 comes first
  // in the list and fails, then the downloaded 480 plays.
  road.hls.offline = true;
  road.svc.log.clear();
  await clickText(app, '.downloads_el_title', title);
  await app.waitFor(`return document.querySelector('.title-content-title')?.textContent === ${JSON.stringify(name)}
    && document.querySelectorAll('.immersive-list-anime-page-episodes-episode').length > 0`);
  await clickText(app, '.immersive-list-anime-page-episodes-episode-title', '1 эпизод');
  await playing(30000).catch(async (e) => {
    const v = await app.script('const v = document.querySelector("video"); return v && [v.currentTime, v.readyState, v.error?.code]');
    assert.fail(`${e.message}: video ${JSON.stringify(v)}`);
  });
  assert.deepEqual(road.svc.log.find({ host: 'hls', path: /\/480\// }), [], 'nothing of 480 asked of the media host');
  assert.equal(await app.script('return document.querySelector("video").videoHeight'), 480);

  // Another episode in the same translation and quality is not on disk: with the host
  // back, its playlist and pieces come from the host.
  road.hls.offline = false;
  road.svc.log.clear();
  await clickIcon(app, '.titlebar', 'arrow_back');
  // The half-second transition page takes the target it saw first: wait it out.
  await app.waitFor('return !!document.querySelector(".immersive-list") && !document.querySelector(".loading-page")');
  await clickText(app, '.immersive-list-anime-page-episodes-episode-title', '2 эпизод');
  await playing(30000).catch(async (e) => {
    const v = await app.script('const v = document.querySelector("video"); return v && [v.currentTime, v.readyState, v.error?.code, v.videoHeight]');
    assert.fail(`${e.message}: video ${JSON.stringify(v)}; asked ${road.svc.log.find({ host: 'hls' }).map((r) => `${r.method} ${r.path}`)}`);
  });
  const asked = road.svc.log.find({ host: 'hls', method: 'GET' }).map((e) => e.path);
  assert.ok(asked.includes(`/${folder(2)}/index.m3u8`) && asked.includes(`/${folder(2)}/seg000.ts`), `the second episode asked of the host: ${asked}`);
  assert.deepEqual(asked.filter((p) => p.includes(`/${folder(1)}/`)), [], 'nothing of the first episode asked');

  // Home, over to the library's downloads tab; deleting the episode takes its files
  // and records with it.
  await clickIcon(app, '.titlebar', 'home');
  await app.waitFor('return !document.querySelector("video") && !document.querySelector(".loading-page") && !!document.querySelector(".navigation")');
  await clickIcon(app, '.navigation', 'bookmark');
  await clickText(app, '.library_page .page_tab', 'Скачаное');
  await clickIcon(app, '.downloads_page', 'delete');
  await app.waitFor('return document.querySelectorAll(".downloads_el_title").length === 0');
  for (const end = Date.now() + 10000; frags().length > 0; await sleep(100)) {
    assert.ok(Date.now() < end, `files left: ${frags()}`);
  }
  assert.deepEqual(records(), []);
  assert.deepEqual(JSON.parse(readFileSync(join(appData, 'cache', 'downloaded_episodes.json'), 'utf8')), []);
});

test('a translation row too long for the dialog still takes a click on the middle of each button', async () => {
  // Long names overflow the dialog's 300 px row, which then scrolls sideways.
  const offered = [STUDIO, 'AniLibria.TV', 'Субтитры', 'Многоголосый закадровый'];
  road.svc.player.availability = (id) => offered.map((translation) => ({ anime_id: id, episode: 1, translation, quality: 480 }));
  await clickIcon(app, '.titlebar', 'home');
  // The side bar, widened under the pointer before, narrows again over 0.3 s.
  await app.waitFor('return document.querySelector(".navigation")?.getBoundingClientRect().width <= 50');
  await openFirstTitle(app);
  await click(app, '.immersive-list-anime-page-episodes-episode:first-of-type .ilap-episode-right .ilap-episode-button');
  await find(app, '.diag-window');
  const row = 'document.querySelector(".diag-choices")';
  await app.waitFor(`return ${row}.querySelectorAll('button').length === ${offered.length}`);
  assert.ok(await app.script(`return ${row}.scrollWidth > ${row}.clientWidth`), 'the row overflows');
  // Each button is scrolled wholly into the row first, as a user would scroll it. A
  // WebDriver click then lands on its middle and is refused when something else (a
  // scroll bar) takes the pointer there.
  for (const translation of offered) {
    await app.script(
      `[...${row}.querySelectorAll('button')].find((b) => b.textContent === arguments[0]).scrollIntoView({ block: 'nearest', inline: 'nearest' })`,
      translation,
    );
    await clickText(app, '.diag-choices button', translation);
    assert.deepEqual(await text('.diag-choices:not(.no-scrollbar) .accent'), [translation]);
  }
  await clickText(app, '.diag-actions button', 'Отмена');
  await app.waitFor('return !document.querySelector(".diag-window")');
});

test('the network lost, the episode plays in the translation on disk, without a network error for what plays', async () => {
  const OTHER = 'AniDub';
  // Each translation has media of its own; the studio lists 720 too, which the host lacks.
  // Only the studio's 480 is downloaded.
  road.svc.player.primary = (id, episode, translation) =>
    (translation === STUDIO ? [720, 480] : [480]).map((quality) => ({ quality, src: episodeMedia(road.hls.url, id, episode, translation).hls(quality), uploader: 'demo', translation, id: `${id}-${episode}-${quality}-${translation}` }));
  road.svc.player.availability = (id) => [{ anime_id: id, episode: 1, translation: STUDIO, quality: 480 }];
  // Signed in already when the tests before have run.
  await app.waitFor('return !!document.querySelector(".auth_container, .navigation")', 30000);
  if (await app.script('return !!document.querySelector(".auth_container")')) await signIn(app);
  await clickIcon(app, '.titlebar', 'home');
  await app.waitFor('return document.querySelector(".navigation")?.getBoundingClientRect().width <= 50 && !document.querySelector(".loading-page")');
  const name = await openFirstTitle(app);
  const id = road.svc.data.titles.find((t) => t.titles.russian === name).id;
  await click(app, '.immersive-list-anime-page-episodes-episode:first-of-type .ilap-episode-right .ilap-episode-button');
  await find(app, '.diag-window');
  await clickText(app, '.diag-choices button', STUDIO);
  await clickText(app, '.diag-choices button', '480p');
  await clickText(app, '.diag-actions button', 'Скачать');
  const downloaded = () => {
    try {
      return JSON.parse(readFileSync(join(appData, 'cache', 'downloaded_episodes.json'), 'utf8')).some((d) => d.episode === 1 && d.translation === STUDIO);
    } catch {
      return false;
    }
  };
  await app.waitFor('return !document.querySelector(".diag-window")', 30000);
  for (const end = Date.now() + 120000; !downloaded(); await sleep(200)) assert.ok(Date.now() < end, `the download did not finish: ${road.svc.log.find({ host: 'hls' }).map((e) => e.path)}`);

  // Every message the player shows, as it shows it.
  await app.script(`window.__alerts = []; clearInterval(window.__alertWatch);
    window.__alertWatch = setInterval(() => { const t = document.querySelector('.player_alert:not(.hidden)')?.textContent;
      if (t && window.__alerts.at(-1) !== t) window.__alerts.push(t); }, 20);`);
  const alerts = () => app.script('const a = window.__alerts; window.__alerts = []; return a');
  // The title page with its episodes, then the network lost as the episode is opened.
  const openEpisode = async (losses = []) => {
    await findByText(app, '.immersive-list-anime-page-episodes-episode-title', '1 эпизод', 30000);
    for (const lose of losses) lose();
    await clickText(app, '.immersive-list-anime-page-episodes-episode-title', '1 эпизод', 30000);
  };
  const back = async () => {
    await clickIcon(app, '.titlebar', 'home');
    await app.waitFor('return !document.querySelector("video") && !document.querySelector(".loading-page") && !!document.querySelector(".navigation")', 30000);
    await openFirstTitle(app);
  };
  const translationShown = async () => {
    await app.waitFor(`const b = [...document.querySelectorAll('.player_bottom_button')].find((e) => e.textContent.endsWith('Озвучки'));
      if (!b) return false; b.click(); return true`);
    await find(app, '.translation_row.active');
    const t = await app.script('return document.querySelector(".translation_row.active .menu_row_text > span").firstChild.textContent');
    await app.script('document.querySelector(".settings_layer")?.click()');
    return t;
  };

  // The other translation chosen once in the player, with everything reachable.
  await openEpisode();
  await playing(30000);
  await app.waitFor(`const b = [...document.querySelectorAll('.player_bottom_button')].find((e) => e.textContent.endsWith('Озвучки'));
    if (!b) return false; b.click(); return true`);
  await clickText(app, '.translation_row .menu_row_text > span', OTHER);
  await app.waitFor(`return localStorage.getItem('translation_${id}') === ${JSON.stringify(OTHER)}`);
  await playing(30000);
  await back();

  const hostDown = () => {
    road.hls.offline = true;
  };
  const apiDown = () => {
    for (const host of ['main', 'reserve', 'mirror']) road.svc.faults.add({ host, path: '*', drop: true });
  };
  const cases = [
    ['the media host unreachable, the service answering', [hostDown]],
    ['the media host and every service host unreachable', [hostDown, apiDown]],
  ];
  for (const [what, losses] of cases) {
    road.svc.faults.clear();
    road.hls.offline = false;
    await alerts();
    await openEpisode(losses);
    await playing(60000).catch(async (e) => {
      const v = await app.script('const v = document.querySelector("video"); return v && [v.currentTime, v.readyState, v.error?.code]');
      assert.fail(`${what}: ${e.message}: video ${JSON.stringify(v)}; messages ${await alerts()}`);
    });
    assert.equal(await app.script('return document.querySelector("video").videoHeight'), 480, what);
    assert.equal(await translationShown(), STUDIO, what);
    assert.deepEqual((await alerts()).filter((a) => a !== 'Загрузка...'), [], `${what}: no error for what plays`);
    assert.equal(await app.script(`return localStorage.getItem('translation_${id}')`), OTHER, `${what}: the choice stays`);
    await back();
  }

  // The downloaded translation remembered, the media host down: the 720 it lists first
  // fails, and the 480 on disk plays without a network error before it.
  road.svc.faults.clear();
  road.hls.offline = false;
  await app.script(`localStorage.setItem('translation_${id}', ${JSON.stringify(STUDIO)})`);
  await alerts();
  await openEpisode([hostDown]);
  await playing(60000);
  assert.equal(await app.script('return document.querySelector("video").videoHeight'), 480);
  assert.deepEqual((await alerts()).filter((a) => a !== 'Загрузка...'), [], 'no error for what plays');
  road.hls.offline = false;
  await back();
});
