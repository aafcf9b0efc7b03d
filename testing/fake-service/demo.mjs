// The local demo: the fake service on the local profile's ports with its TLS media host,
// so episodes play and download. Every demo title's saves lie inside its media, and the
// availability list follows the sources (240p to 720p). The run's certificate is trusted
// by the application alone, never by the system: the demo writes it to a file that
// scripts/run.sh hands to the local build (MORVALE_TEST_TLS_TRUST, SSL_CERT_FILE).
import { copyFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { episodeMedia } from './hlsMedia.mjs';
import { STUDIO } from './routes/player.mjs';
import { startRoad } from '../e2e/service.mjs';

export const DEMO_QUALITIES = [240, 480, 720];

// [title, episode, share of the media watched], newest first. The shares fall inside a
// 2 s piece for the lengths used (60 s here, 20 s in the demo road).
const DEMO_SAVES = [
  [1, 3, 0.65],
  [4, 2, 0.35],
];

/** The demo's service and media host; `seconds` is the length of every episode. */
export async function startDemo({ seconds = 60 } = {}) {
  const road = await startRoad({ media: { qualities: DEMO_QUALITIES, seconds }, preflightFront: true });
  // Each episode and translation has media of its own, so a downloaded episode plays
  // from disk and the others from the host.
  const media = (...args) => episodeMedia(road.hls.url, ...args);
  Object.assign(road.svc.player, {
    primary: (id, episode, translation) =>
      translation === STUDIO
        ? [480, 720].map((quality) => ({ quality, src: media(id, episode, translation).hls(quality), uploader: 'demo', translation, id: `${id}-${episode}-${quality}` }))
        : [],
    studio: () => [],
    kodik: (id, episode, translation) => [
      { quality: 240, src: media(id, episode, translation).token(240), srcName: 'kodik' },
      { quality: 480, src: media(id, episode, translation).hls(480), srcName: 'kodik' },
    ],
  });
  road.svc.data.saves.set(
    'demo',
    DEMO_SAVES.map(([animeId, number, share], i) => ({
      ID: i + 1,
      anime_id: animeId,
      episode: { anime_id: animeId, number },
      translation: STUDIO,
      time: Math.round(seconds * share),
      duration: seconds,
      seq: DEMO_SAVES.length - i,
    })),
  );
  return road;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const trustFile = process.argv[2];
  const road = await startDemo();
  if (trustFile) copyFileSync(road.ca.trust, trustFile);
  for (const [name, url] of Object.entries(road.svc.urls)) console.log(`${name.padEnd(12)} ${url}`);
  console.log(`${'media (TLS)'.padEnd(12)} ${road.hls.url}`);
  console.log('demo sign-in: demo / demo12345');
  const stop = () => Promise.resolve(road.close()).then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
