// The local stand-in for the streaming service: one loopback listener per host of the
// local settings profile. Started by the run command and by the tests.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { fileURLToPath } from 'node:url';

const settingsPath = fileURLToPath(new URL('../../config/settings.json', import.meta.url));
const local = JSON.parse(readFileSync(settingsPath, 'utf8')).local;

const hosts = {
  main: local.apiHosts.main,
  reserve: local.apiHosts.reserve,
  mirror: local.apiHosts.mirror,
  media: local.mediaHost,
  imageProxy: new URL(local.imageProxy).origin,
  fonts: local.fontService,
};

function cors(req, res) {
  res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
  res.setHeader('Access-Control-Allow-Headers', 'Authorization, MorVale-From, Content-Type');
  res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE');
}

export async function start() {
  const servers = [];
  for (const [name, origin] of Object.entries(hosts)) {
    const url = new URL(origin);
    const server = createServer((req, res) => {
      cors(req, res);
      if (req.method === 'OPTIONS') return res.writeHead(204).end();
      if (name === 'fonts' && req.url.startsWith('/css2')) {
        res.writeHead(200, { 'Content-Type': 'text/css' });
        return res.end('');
      }
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: 'not found' }));
    });
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(Number(url.port), '127.0.0.1', resolve);
    });
    servers.push(server);
  }
  return { close: () => Promise.all(servers.map((s) => new Promise((r) => s.close(r)))) };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await start();
  console.log('fake service listening on', Object.values(hosts).join(' '));
}
