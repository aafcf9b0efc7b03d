// The demo as a user meets it: signed in, the download dialog's offers, an episode
// downloaded, the first title resumed at its save, the media host switched off, and the
// episode played from disk.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startDemo } from '../fake-service/demo.mjs';
import { STUDIO } from '../fake-service/routes/player.mjs';
import { startApp } from './harness.mjs';
import { click, clickIcon, clickText, find, mediaEvents, openFirstTitle, recordMedia, signIn, until, videoState } from './service.mjs';

// Short episodes keep the download (a pause after every piece) brief; saves scale with
// them, and stay more than 5 s before the end, where resuming stops.
const SECONDS = 20;

let road;
let app;
before(async () => {
  road = await startDemo({ seconds: SECONDS });
  app = await startApp();
});
after(async () => {
  await app?.quit();
  await road?.close();
});

const texts = (selector) => app.script('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector);
const two = (n) => String(n).padStart(2, '0');

// Three translations overflow the dialog's 300 px row, and the web view's overlay
// scrollbar then takes the pointer over the buttons' middle: they are pressed from the page.
async function choose(text, row = '.diag-choices') {
  const button = `[...document.querySelectorAll('${row} button')].find((b) => b.textContent === ${JSON.stringify(text)})`;
  await app.waitFor(`return !!${button}`);
  await app.script(`${button}.click()`);
}

// The position the video first plays from, once it has played on a second from there.
async function playsFrom(timeoutMs) {
  let first;
  let last;
  await until(async () => {
    const v = (last = await videoState(app).catch(() => null));
    if (v?.error) assert.fail(`video error ${v.error}`);
    if (v && !v.paused && v.time > 0) first ??= v.time;
    return first !== undefined && v.time > first + 1;
  }, 'the video plays', timeoutMs).catch(async (e) => assert.fail(`${e.message}: first ${first}, now ${JSON.stringify(last)}; media: ${await mediaEvents(app)}`));
  return first;
}

test('sign in, resume the first title, download an episode, play it from disk with the media host off', async () => {
  await signIn(app);
  await recordMedia(app);
  const name = await openFirstTitle(app);
  const title = road.svc.data.titles.find((t) => t.titles.russian === name);

  // The first episode's dialog offers each translation's qualities that its sources have.
  await click(app, '.immersive-list-anime-page-episodes-episode:first-of-type .ilap-episode-right .ilap-episode-button');
  await find(app, '.diag-window');
  const qualities = `return [...(document.querySelectorAll('.diag-choices')[1]?.querySelectorAll('button') ?? [])].map((b) => b.textContent)`;
  const offered = {};
  for (const translation of [STUDIO, 'AniDub', 'Субтитры']) {
    await choose(translation);
    await app.waitFor(`${qualities.replace('return ', 'return (')}).length > 0`);
    offered[translation] = await app.script(qualities);
  }
  assert.deepEqual(offered, { [STUDIO]: ['480p', '720p'], AniDub: ['240p', '480p'], Субтитры: ['240p', '480p'] });
  // The studio's 480p (the translation the player starts with), downloaded while the next
  // steps run.
  await choose(STUDIO);
  await choose('480p');
  await choose('Скачать', '.diag-actions');
  await app
    .waitFor('return !document.querySelector(".diag-window")', 30000)
    .catch(async (e) => assert.fail(`${e.message}: ${await app.script('return document.querySelector(".diag-window")?.innerText')}`));

  // The title's newest save lies inside its media; the player starts there and plays on.
  const [save] = road.svc.data.saves.get('demo').filter((s) => s.anime_id === title.id);
  assert.ok(save && save.time > 2 && save.time < SECONDS - 5, `a save inside the media: ${JSON.stringify(save)}`);
  const label = `${save.episode.number} эп. (00:${two(save.time)})`;
  await app.waitFor(`return document.querySelector('.watch_button')?.textContent.endsWith(${JSON.stringify(label)})`);
  await click(app, '.watch_button');
  const from = await playsFrom(30000);
  assert.ok(from >= save.time - 0.5, `resumed at ${from}, the save is at ${save.time}`);

  // The download goes to the end; the library's downloads tab lists it.
  await clickIcon(app, '.titlebar', 'home');
  await app.waitFor('return !document.querySelector("video") && !document.querySelector(".loading-page") && !!document.querySelector(".navigation")');
  await clickIcon(app, '.navigation', 'bookmark');
  await clickText(app, '.library_page .page_tab', 'Скачаное');
  await find(app, '.downloads_page');
  const done = join(app.env.XDG_DATA_HOME, 'net.morvale.papp', 'cache', 'downloaded_episodes.json');
  const finished = () => existsSync(done) && JSON.parse(readFileSync(done, 'utf8')).some((r) => r.translation === STUDIO && r.quality === 480);
  await until(finished, 'the download finished', 120000);
  await until(async () => (await texts('.downloads_el_title')).some((t) => t.endsWith('(480p)')), 'the download listed');

  // With the media host off, the episode plays from the files on disk.
  road.hls.offline = true;
  road.svc.log.clear();
  const [entry] = (await texts('.downloads_el_title')).filter((t) => t.endsWith('(480p)'));
  await clickText(app, '.downloads_el_title', entry);
  await app.waitFor(`return document.querySelector('.title-content-title')?.textContent === ${JSON.stringify(name)}
    && document.querySelectorAll('.immersive-list-anime-page-episodes-episode').length > 0`);
  await clickText(app, '.immersive-list-anime-page-episodes-episode-title', '1 эпизод');
  await playsFrom(30000);
  assert.equal((await videoState(app)).height, 480);
  // The player may first ask the (unreachable) host for the best quality's playlist;
  // every piece it shows comes from disk.
  assert.deepEqual(road.svc.log.find({ host: 'hls', path: /\.ts$/ }).map((e) => e.path), [], 'no piece asked of the media host');
});
