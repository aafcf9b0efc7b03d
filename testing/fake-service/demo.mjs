// The local demo: the fake service with its TLS media host, so episodes play and download.
// The media host's throw-away certificate authority is trusted system-wide while the demo
// runs (root only); without that the catalogue still works but media cannot load.
import { start } from './main.mjs';
import { startRoad } from '../e2e/service.mjs';

let road;
try {
  road = await startRoad({ media: { seconds: 60 } });
} catch (e) {
  console.log(`media host not started (${e.message.split('\n')[0]}); the catalogue works without playback`);
  road = { svc: await start({ profile: true }), close: () => road.svc.close() };
}
for (const [name, url] of Object.entries(road.svc.urls)) console.log(`${name.padEnd(12)} ${url}`);
if (road.hls) console.log(`${'media (TLS)'.padEnd(12)} ${road.hls.url}`);
console.log('demo sign-in: demo / demo12345');

const stop = () => Promise.resolve(road.close()).then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
