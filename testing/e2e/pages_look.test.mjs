// How the pages look and answer a person in the real window: boxes that keep their
// sizes, rows whose buttons sit at their ends, dark controls on the dark pages, the
// page's alerts as the application's own dialogs, a side bar that gets out of the way.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { isDeepStrictEqual } from 'node:util';
import { join } from 'node:path';
import { after, before, beforeEach, test } from 'node:test';

import { startApp } from './harness.mjs';
import { artifactsDir, click, clickIcon, clickText, decodePng, find, openFirstTitle, screenshot, sleep, startRoad, type, until } from './service.mjs';

let road;
let app;
before(async () => {
  road = await startRoad({ media: false });
  app = await startApp();
});
// The later checks need the pages, whatever became of the first one's sign-in.
// Each starts with the pointer off the side bar.
beforeEach(async (t) => {
  if (t.name.startsWith('Enter')) return;
  await app.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: 900, y: 500 }] }],
  });
  await app.cmd('DELETE', '/actions');
  // The player's pages have no side bar.
  await app.waitFor('const n = document.querySelector(".navigation"); return !n || n.getBoundingClientRect().width === 50');
});
after(async () => {
  await app?.quit();
  await road?.close();
});

async function painted() {
  await app.run('for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));');
  await sleep(300);
}

const box = (selector) =>
  app.script(
    `const e = document.querySelector(arguments[0]); if (!e) return null;
     const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, width: r.width, height: r.height }`,
    selector,
  );

// Mean brightness (0-255) of where an element is drawn, from the window's screenshot.
async function brightness(selector, name) {
  const img = decodePng(await screenshot(app, join(artifactsDir(), name)));
  const r = await app.script(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(), k = devicePixelRatio;
     return { x: Math.round(r.left * k), y: Math.round(r.top * k), width: Math.round(r.width * k), height: Math.round(r.height * k) }`,
    selector,
  );
  let sum = 0;
  for (let y = r.y; y < r.y + r.height; y++)
    for (let x = r.x; x < r.x + r.width; x++) {
      const p = (y * img.width + x) * img.channels;
      sum += (img.pixels[p] + img.pixels[p + 1] + img.pixels[p + 2]) / 3;
    }
  return sum / (r.width * r.height);
}

// The side bar's own behaviour is checked above: the other checks open their pages
// with a script's click, which no state of the bar can catch.
async function openPage(label) {
  // A change asked for while the transition page shows is lost to the one before it.
  await app.waitFor('return !document.querySelector(".loading-page")');
  await app.waitFor(`const b = [...document.querySelectorAll('.navigation-button')].find((e) => e.textContent.endsWith(${JSON.stringify(label)}));
    if (!b) return false; b.click(); return true`);
  await app.waitFor(`return document.querySelector('.navigation-button.active')?.textContent.endsWith(${JSON.stringify(label)})`);
}

test('Enter in the password form signs in', async () => {
  await find(app, '.auth_container', 20000);
  await app.waitFor('return document.querySelector(".auth_container_2")?.getAnimations().every((a) => a.playState === "finished")', 20000);
  await type(app, 'input[name="username"]', 'demo');
  await type(app, 'input[name="password"]', 'demo12345\uE007');
  const signedIn = 'return !document.querySelector(".auth_container") && !!document.querySelector(".page")';
  try {
    await app.waitFor(signedIn, 20000);
  } finally {
    // Signed in by the button after all, so that the later checks have their pages.
    if (!(await app.script(signedIn))) {
      await click(app, '.auth-enter-button');
      await app.waitFor(signedIn, 20000);
    }
  }
});

test('a click in the opened side bar closes it though the pointer stays on it', async () => {
  const button = await find(app, '.navigation-button');
  await app.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': button }, x: 0, y: 0 },
      { type: 'pause', duration: 400 },
    ] }],
  });
  await app.waitFor('return document.querySelector(".navigation").getBoundingClientRect().width > 200');
  await app.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pause', duration: 100 },
    ] }],
  });
  await app.waitFor('return document.querySelector(".navigation").getBoundingClientRect().width === 50');
  // The pointer has not left: the bar is still under it.
  assert.ok(await app.script('return document.querySelector(".navigation").matches(":hover")'));
  await app.cmd('DELETE', '/actions');
});

test('an episode row has its download and more buttons at its right end', async () => {
  await openPage('Главная');
  await openFirstTitle(app);
  const row = await box('.immersive-list-anime-page-episodes-episode');
  const right = await box('.immersive-list-anime-page-episodes-episode .ilap-episode-right');
  // The row's own inner spacing is all that lies between the buttons and its end.
  const padding = await app.script(
    'return parseFloat(getComputedStyle(document.querySelector(".immersive-list-anime-page-episodes-episode")).paddingRight)',
  );
  assert.ok(Math.abs(row.right - padding - right.right) < 1, `buttons end at ${right.right}, row at ${row.right}`);
});

test('boxes stay within their given sizes, and the own profile names its upload layers in Russian', async () => {
  const cases = [];
  await openPage('Поиск');
  await clickText(app, '.search_filter_vars button', 'Комедия');
  await app.waitFor('return !!document.querySelector(".search_filter.active")');
  const panel = await box('.search_filter.active');
  cases.push(['the floating filter panel', panel.width <= 452 && panel.height <= 300, panel]);

  await openPage('Библиотека');
  await clickText(app, '.page_tab', 'История');
  await app.waitFor('return document.querySelectorAll(".history_el").length > 0');
  const row = await box('.history_el');
  cases.push(['a history row', row.width <= 390, row]);

  await click(app, '.nav-user');
  await app.waitFor('return !!document.querySelector(".profile-banner .profile-banner-change-input")');
  const banner = await box('.profile-banner');
  const high = await app.script('return window.innerHeight');
  cases.push(['the profile banner', Math.abs(banner.width / banner.height - 4) < 0.02 && banner.height <= 0.35 * high + 0.5, banner]);

  // The engine's tooltip names the element under the pointer by its title, or a file
  // input without one by the file it holds, in English.
  for (const [what, selector] of [['the banner', '.profile-banner'], ['the avatar', '.profile-avatar-avatar']]) {
    const title = await app.script(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('[title]')?.title ?? null`,
      selector,
    );
    cases.push([`the tooltip over ${what}`, /^[А-Яа-яЁё ]+$/.test(title ?? ''), title]);
  }
  assert.deepEqual(cases.filter(([, ok]) => !ok), []);
});

test('the library folder form has the dark pill field and dark buttons', async () => {
  await openPage('Библиотека');
  await clickText(app, '.page_tab', '+');
  const input = '.page_tab_content input';
  await find(app, input);
  const look = await app.script(
    `const s = getComputedStyle(document.querySelector(arguments[0]));
     return { background: s.backgroundColor, radius: s.borderTopLeftRadius, width: document.querySelector(arguments[0]).getBoundingClientRect().width }`,
    input,
  );
  await painted();
  const light = await brightness('.page_tab_content .folders_edit_el button', 'library-new-folder.png');
  const cases = [
    ['the field', isDeepStrictEqual(look, { background: 'rgb(17, 17, 17)', radius: '50px', width: 200 }), look],
    ['the button "Создать" (mean brightness)', light < 90, light],
  ];
  assert.deepEqual(cases.filter(([, ok]) => !ok), []);
});

test('the player episode picker keeps each title on one line and the pictures in one column', async () => {
  // A title whose episodes start at 13: two-digit numbers in every row.
  await openPage('Поиск');
  await type(app, '.search_input', '107\uE007');
  await app.waitFor(`return document.querySelectorAll('.immersive-list-anime-page-episodes-episode').length === 5
    && !document.querySelector('.immersive-list-anime-page-episodes-loader')`, 20000);
  await clickText(app, '.immersive-list-anime-page-episodes-episode-title', '14 эпизод');
  await app.waitFor(`const b = [...document.querySelectorAll('.player_bottom_button')].find((e) => e.textContent.endsWith('Сезоны и серии'));
    if (!b) return false; b.click(); return true`, 20000);
  await app.waitFor('return document.querySelectorAll(".video_obj .episode_row").length === 5');
  await app.waitFor('return document.querySelector(".video_obj").getAnimations().every((a) => a.playState === "finished")');
  const rows = await app.script(`return [...document.querySelectorAll('.video_obj .episode_row')].map((r) => {
      const title = r.querySelector('.menu_row_text > span');
      return { title: title.textContent, lines: Math.round(title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight)),
        picture: r.querySelector('.episode_picture').getBoundingClientRect().left, active: r.classList.contains('active'),
        // The title's own box holds its text, and "Выбрано" starts after it, within the row.
        fits: title.scrollWidth <= title.clientWidth + 0.5,
        chosen: r.querySelector('.menu_row_chosen') && [title.getBoundingClientRect().right, r.querySelector('.menu_row_chosen').getBoundingClientRect().left,
          r.querySelector('.menu_row_chosen').getBoundingClientRect().right, r.getBoundingClientRect().right] };
    })`);
  assert.ok(rows.some((r) => r.active && r.title === '14 эпизод'), JSON.stringify(rows));
  assert.deepEqual(rows.filter((r) => r.lines !== 1), []);
  assert.deepEqual([...new Set(rows.map((r) => r.picture))].length, 1, JSON.stringify(rows));
  assert.deepEqual(rows.filter((r) => !r.fits), [], 'every title within its own box');
  const [chosen] = rows.filter((r) => r.chosen).map((r) => r.chosen);
  assert.ok(chosen[0] <= chosen[1] && chosen[2] <= chosen[3], `title, "Выбрано" and row edges: ${chosen}`);
  // Back to the pages with the side bar, for the checks after this one.
  await app.script('document.querySelector(".settings_layer")?.click()');
  await clickIcon(app, '.titlebar', 'home');
  await app.waitFor('return !document.querySelector("video") && !document.querySelector(".loading-page") && !!document.querySelector(".navigation")', 20000);
});

// The toplevel windows' names as the X server lists them.
const windowNames = () =>
  [...execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).matchAll(/^\s+0x[0-9a-f]+ "([^"]*)"/gm)].map((m) => m[1]);

test('the download dialog shows its translation buttons whole and marks the open tab', async () => {
  await openPage('Главная');
  await openFirstTitle(app);
  await click(app, '.immersive-list-anime-page-episodes-episode:first-of-type .ilap-episode-right .ilap-episode-button');
  await find(app, '.diag-window .diag-choices button');
  // The first translation button under the pointer, grown as every button grows there.
  const first = await find(app, '.diag-choices button');
  await app.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': first }, x: 0, y: 0 },
    ] }],
  });
  await app.waitFor('return document.querySelector(".diag-choices button").getAnimations().every((a) => a.playState === "finished")');
  await painted();
  await screenshot(app, join(artifactsDir(), 'download-dialog.png'));
  // Each button of the row lies within what the row shows, clear of its scroll bar.
  const outside = await app.script(`const row = document.querySelector('.diag-choices'), r = row.getBoundingClientRect();
    const shown = { left: r.left + row.clientLeft, top: r.top + row.clientTop, right: r.left + row.clientLeft + row.clientWidth, bottom: r.top + row.clientTop + row.clientHeight };
    return [...row.querySelectorAll('button')].map((b) => [b.textContent, b.getBoundingClientRect()])
      .filter(([, b]) => b.left < shown.right && (b.top < shown.top - 0.5 || b.bottom > shown.bottom + 0.5 || (b.left < shown.left - 0.5 && b.right > shown.left)))
      .map(([t, b]) => \`\${t}: \${JSON.stringify(b)} in \${JSON.stringify(shown)}\`)`);
  assert.deepEqual(outside, []);
  await app.cmd('DELETE', '/actions');

  // The open tab stands out from the other, and the mark follows a click.
  const tabs = () => app.script('return [...document.querySelectorAll(".diag-header button")].map((b) => getComputedStyle(b).backgroundColor)');
  const [fresh, done] = await tabs();
  assert.notEqual(fresh, done);
  await clickText(app, '.diag-header button', 'Скачанное');
  await app.waitFor(`const [a, b] = [...document.querySelectorAll(".diag-header button")].map((b) => getComputedStyle(b).backgroundColor);
    return a === ${JSON.stringify(done)} && b === ${JSON.stringify(fresh)}`);
  await app.script('document.querySelector(".diag").click()');
});

test('the number field of the settings draws its spin arrows dark', async () => {
  await app.waitFor('return !document.querySelector(".loading-page")');
  await app.script('document.querySelector(".nav-user-settings").click()');
  const field = 'input[type="number"]';
  await find(app, field);
  await app.script('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', field);
  await painted();
  const img = decodePng(await screenshot(app, join(artifactsDir(), 'settings-number-field.png')));
  // The arrows sit at the field's right end, inside its rounded padding.
  const r = await app.script(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(), k = devicePixelRatio;
     return { x: Math.round((r.right - 40) * k), y: Math.round((r.top + 4) * k), width: Math.round(24 * k), height: Math.round((r.height - 8) * k) }`,
    field,
  );
  let brightest = 0;
  let sum = 0;
  for (let y = r.y; y < r.y + r.height; y++)
    for (let x = r.x; x < r.x + r.width; x++) {
      const p = (y * img.width + x) * img.channels;
      const v = (img.pixels[p] + img.pixels[p + 1] + img.pixels[p + 2]) / 3;
      sum += v;
      brightest = Math.max(brightest, v);
    }
  const mean = sum / (r.width * r.height);
  assert.ok(mean < 70, `the arrows' place has a mean brightness of ${mean.toFixed(1)} (brightest ${brightest})`);
});

test('an alert of the page is a dialog of the application', async () => {
  const before = windowNames();
  await app.script('setTimeout(() => alert("Ошибка!"), 0)');
  const named = (names) => names.filter((n) => n === 'morvale').length;
  await until(() => named(windowNames()) > named(before), 'a window with the application\'s name');
  assert.ok(!windowNames().some((n) => n.startsWith('JavaScript')));

  // Wide enough for its title and message, and drawn in the pages' dark colours with
  // light text, not as the desktop theme's small light box.
  const shown = [...execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).matchAll(/^\s+0x[0-9a-f]+ "morvale": \([^)]*\)\s+(\d+)x(\d+)\+(\d+)\+(\d+)/gm)]
    .map((m) => m.slice(1).map(Number))
    .find(([w, h]) => w > 10 && h > 10 && w < 1024);
  assert.ok(shown, 'the dialog window is listed');
  const [width, height, left, top] = shown;
  assert.ok(width >= 360, `${width} px wide`);
  await until(() => {
    const png = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-video_size', `${width}x${height}`,
      '-i', `${process.env.DISPLAY}+${left},${top}`, '-frames:v', '1', '-f', 'image2pipe', '-vcodec', 'png', '-']);
    const { width: w, height: h, channels, pixels } = decodePng(png);
    let dark = 0;
    let light = 0;
    for (let i = 0; i < w * h * channels; i += channels) {
      const luma = 0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2];
      if (luma < 64) dark++;
      else if (luma > 180) light++;
    }
    return dark > 0.8 * w * h && light > 20;
  }, 'the dialog is dark with light text', 5000);
});
