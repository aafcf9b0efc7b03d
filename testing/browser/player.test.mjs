import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { mediaUrls, pieceFiles } from '../fake-service/hlsMedia.mjs';
import { openBed, setUp, waitPlaying } from './player-harness.mjs';

let env;
before(async () => {
  env = await setUp();
});
after(async () => {
  await env?.close();
});

const title = (id) => env.svc.data.titles.find((t) => t.id === id);
const media = () => mediaUrls(env.hls.url);

async function withBed(options, fn) {
  const bed = await openBed(env, options);
  try {
    await fn(bed);
  } catch (e) {
    console.log(bed.logs.slice(-40).join('\n'));
    throw e;
  } finally {
    await bed.close();
  }
}

describe('playback', () => {
  it('plays the best source of the first episode, then switches quality', () =>
    withBed({}, async (bed) => {
      const { page } = bed;
      await page.evaluate((t) => window.__bed.open(t), title(1));
      await waitPlaying(page);
      let v = await bed.video();
      assert.equal(v.height, 720);
      const s = (await bed.state()).common.common;
      assert.equal(s.currentEpisode.number, 1);
      assert.equal(s.currentTranslation.title, 'MorVale Studio');
      assert.deepEqual(s.currentQualities.map((q) => q.quality), [720, 480]);
      // Quality menu: choose 480p.
      await page.mouse.move(500, 300);
      await page.click('.settings_button');
      await page.click('.menu_row:has-text("Качество")');
      await page.click('.quality_row:has-text("480p")');
      await page.waitForFunction(() => document.querySelector('video').videoHeight === 480, null, { timeout: 20000 });
      await waitPlaying(page);
      assert.equal((await bed.state()).common.common.currentQuality.quality, 480);
    }));
});
