// Real media for playback tests: H.264/AAC HLS renditions and one MP4, made with ffmpeg
// at set-up, served over TLS on loopback with a certificate authority made at the same
// time (nothing secret is ever written outside the temporary folder). Playlists carry
// absolute https piece addresses, as the real media host's do.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const RENDITIONS = [
  { quality: 240, width: 426, height: 240 },
  { quality: 480, width: 854, height: 480 },
  { quality: 720, width: 1280, height: 720 },
];
// 20 s of picture looped 32 times: long enough to resume at 10:00, cheap to make.
const CLIP_SECONDS = 20;
const LOOPS = 32;

const ffmpeg = (args) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });

function encodeClip(out, { width, height }, seconds, extra = []) {
  ffmpeg([
    '-f', 'lavfi', '-i', `testsrc=size=${width}x${height}:rate=10:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '35', '-g', '20', '-keyint_min', '20', '-sc_threshold', '0',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '24k', '-ac', '1', ...extra, out,
  ]);
}

/** Makes the renditions and the MP4 under dir (a fresh temporary folder by default). */
export function generateMedia(dir = mkdtempSync(join(tmpdir(), 'morvale-media-'))) {
  for (const r of RENDITIONS) {
    const out = join(dir, String(r.quality));
    if (existsSync(join(out, 'index.m3u8'))) continue;
    mkdirSync(out, { recursive: true });
    const clip = join(dir, `clip-${r.quality}.mp4`);
    encodeClip(clip, r, CLIP_SECONDS);
    ffmpeg([
      '-stream_loop', String(LOOPS - 1), '-i', clip, '-c', 'copy',
      '-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod',
      '-hls_segment_filename', join(out, 'seg%03d.ts'), join(out, 'index.m3u8'),
    ]);
  }
  const mp4 = join(dir, 'episode.mp4');
  if (!existsSync(mp4)) encodeClip(mp4, { width: 640, height: 360 }, CLIP_SECONDS, ['-movflags', '+faststart']);
  return dir;
}

/** A throw-away CA and a server certificate for 127.0.0.1, made with openssl. */
export function makeTestCa(dir = mkdtempSync(join(tmpdir(), 'morvale-ca-'))) {
  const f = (name) => join(dir, name);
  const openssl = (args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', f('ca.key'), '-out', f('ca.crt'), '-days', '2', '-subj', '/CN=MorVale test CA']);
  openssl(['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', f('server.key'), '-out', f('server.csr'), '-subj', '/CN=127.0.0.1']);
  writeFileSync(f('ext.cnf'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n');
  openssl(['x509', '-req', '-in', f('server.csr'), '-CA', f('ca.crt'), '-CAkey', f('ca.key'), '-CAcreateserial', '-out', f('server.crt'), '-days', '2', '-extfile', f('ext.cnf')]);
  const cert = readFileSync(f('server.crt'));
  // What a client given this run's trust accepts: the CA, and the certificate itself
  // for clients that allow single certificates.
  writeFileSync(f('trust.pem'), Buffer.concat([readFileSync(f('ca.crt')), cert]));
  return { dir, caCert: f('ca.crt'), trust: f('trust.pem'), cert, key: readFileSync(f('server.key')) };
}

// Playlist text with every piece as an absolute https address, optionally with a query.
export function playlist(dir, quality, base, query = '') {
  const text = readFileSync(join(dir, String(quality), 'index.m3u8'), 'utf8');
  return text.replace(/^(seg\d+\.ts)$/gm, (_m, seg) => `${base}/hls/${quality}/${seg}${query}`);
}

// A playlist of `seconds` length made by repeating the rendition's pieces, each repeat
// after a discontinuity, for sources longer (or shorter) than the media made.
export function loopedPlaylist(dir, quality, base, seconds) {
  const text = readFileSync(join(dir, String(quality), 'index.m3u8'), 'utf8');
  const pieces = [...text.matchAll(/^#EXTINF:([\d.]+),\n(seg\d+\.ts)$/gm)].map((m) => ({ length: Number(m[1]), name: m[2] }));
  const head = text.split('\n').filter((l) => /^#EXT(M3U|-X-VERSION|-X-TARGETDURATION|-X-MEDIA-SEQUENCE|-X-PLAYLIST-TYPE)/.test(l));
  const lines = [...head];
  let total = 0;
  for (let n = 0; total < seconds - 0.001; n++) {
    const piece = pieces[n % pieces.length];
    if (n > 0 && n % pieces.length === 0) lines.push('#EXT-X-DISCONTINUITY');
    const length = Math.min(piece.length, seconds - total);
    lines.push(`#EXTINF:${length.toFixed(6)},`, `${base}/hls/${quality}/${piece.name}`);
    total += length;
  }
  lines.push('#EXT-X-ENDLIST', '');
  return lines.join('\n');
}

// A multivariant playlist whose sound comes as its own rendition (pieces asked with
// ?track=audio), beside the picture of the quality's ordinary playlist.
function masterWithAudio(quality, base) {
  const r = RENDITIONS.find((x) => String(x.quality) === String(quality));
  return [
    '#EXTM3U',
    `#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="sound",NAME="Русский",LANGUAGE="ru",DEFAULT=YES,AUTOSELECT=YES,URI="${base}/hls/${quality}/audio.m3u8"`,
    `#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=${r.width}x${r.height},CODECS="avc1.42c01e,mp4a.40.2",AUDIO="sound"`,
    `${base}/hls/${quality}/index.m3u8`,
    '',
  ].join('\n');
}

// A multivariant playlist naming a looped playlist of `seconds` for each rendition made.
function variantPlaylist(dir, base, seconds) {
  const lines = ['#EXTM3U'];
  for (const r of RENDITIONS.filter((x) => existsSync(join(dir, String(x.quality), 'index.m3u8')))) {
    lines.push(`#EXT-X-STREAM-INF:BANDWIDTH=${r.quality * 1000},RESOLUTION=${r.width}x${r.height}`, `${base}/hls/${r.quality}/looped.m3u8?seconds=${seconds}`);
  }
  return lines.join('\n') + '\n';
}

// The fake outside player: posts what it "plays" to the parent window, as told by its query.
function embedPage(query) {
  const script = `
    const q = new URLSearchParams(location.search);
    const post = (key, value) => parent.postMessage({ key, value }, '*');
    window.report = post;
    if (q.get('episode')) post('kodik_player_current_episode', { episode: Number(q.get('episode')), translation: q.get('translation') ? { title: q.get('translation') } : undefined });
    if (q.get('duration')) post('kodik_player_duration_update', q.get('duration'));
    if (q.get('time')) post('kodik_player_time_update', q.get('time'));`;
  return `<!doctype html><html><body style="background:#123"><p>embed ${query.get('id') ?? ''}</p><script>${script}</script></body></html>`;
}

const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'Range, MorVale-From', 'Access-Control-Expose-Headers': 'Content-Length, Content-Range' };

function sendFile(req, res, file, type) {
  const size = statSync(file).size;
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
  if (range) {
    const start = range[1] === '' ? Math.max(0, size - Number(range[2])) : Number(range[1]);
    const end = range[1] !== '' && range[2] !== '' ? Math.min(Number(range[2]), size - 1) : size - 1;
    if (start >= size || start > end) {
      res.writeHead(416, { ...CORS, 'Content-Range': `bytes */${size}` });
      return res.end();
    }
    res.writeHead(206, { ...CORS, 'Content-Type': type, 'Accept-Ranges': 'bytes', 'Content-Range': `bytes ${start}-${end}/${size}`, 'Content-Length': end - start + 1 });
    return res.end(req.method === 'HEAD' ? undefined : readFileSync(file).subarray(start, end + 1));
  }
  res.writeHead(200, { ...CORS, 'Content-Type': type, 'Accept-Ranges': 'bytes', 'Content-Length': size });
  res.end(req.method === 'HEAD' ? undefined : readFileSync(file));
}

/**
 * Starts the TLS media host and points the fake source lists at it. `service.hls.offline`
 * switched on drops every connection, as an unreachable host would.
 */
export async function startHlsHost(service, { dir, cert, key, port = 0 }) {
  const state = { offline: false, url: '', dir, close: undefined };
  const server = createServer({ cert, key }, (req, res) => {
    const u = new URL(req.url, 'https://127.0.0.1');
    service.log.add({ host: 'hls', method: req.method, path: u.pathname, query: u.search.slice(1), url: req.url, headers: { ...req.headers }, body: '' });
    if (state.offline) return req.socket.destroy();
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { ...CORS, 'Access-Control-Allow-Methods': 'GET, HEAD' });
      return res.end();
    }
    const fault = service.faults.take('hls', req.method, u.pathname);
    if (fault?.drop) return req.socket.destroy();
    if (fault?.status) {
      res.writeHead(fault.status, CORS);
      return res.end();
    }
    // An episode's media lies under its own folder, as a real host keeps each file apart;
    // the same renditions answer for every episode.
    const scoped = EPISODE_PATH.exec(u.pathname);
    const path = scoped ? scoped[2] : u.pathname;
    const base = state.url + (scoped ? scoped[1] : '');
    let m;
    if ((m = /^\/hls\/(\d+)\/(index|token)\.m3u8$/.exec(path)) && existsSync(join(dir, m[1]))) {
      const query = m[2] === 'token' ? `?token=${u.searchParams.get('token') ?? 't' + Date.now()}` : '';
      res.writeHead(200, { ...CORS, 'Content-Type': 'application/vnd.apple.mpegurl' });
      return res.end(playlist(dir, m[1], base, query));
    }
    if ((m = /^\/hls\/(\d+)\/(master|audio)\.m3u8$/.exec(path)) && existsSync(join(dir, m[1]))) {
      res.writeHead(200, { ...CORS, 'Content-Type': 'application/vnd.apple.mpegurl' });
      return res.end(m[2] === 'master' ? masterWithAudio(m[1], base) : playlist(dir, m[1], base, '?track=audio'));
    }
    if ((m = /^\/hls\/(\d+)\/looped\.m3u8$/.exec(path)) && existsSync(join(dir, m[1]))) {
      res.writeHead(200, { ...CORS, 'Content-Type': 'application/vnd.apple.mpegurl' });
      return res.end(loopedPlaylist(dir, m[1], base, Number(u.searchParams.get('seconds') ?? 60)));
    }
    if (path === '/hls/variants.m3u8') {
      const seconds = Number(u.searchParams.get('seconds') ?? 60);
      res.writeHead(200, { ...CORS, 'Content-Type': 'application/vnd.apple.mpegurl' });
      return res.end(variantPlaylist(dir, base, seconds));
    }
    if ((m = /^\/hls\/(\d+)\/(seg\d+\.ts)$/.exec(path)) && existsSync(join(dir, m[1], m[2])))
      return sendFile(req, res, join(dir, m[1], m[2]), 'video/mp2t');
    if (path === '/mp4/episode.mp4') return sendFile(req, res, join(dir, 'episode.mp4'), 'video/mp4');
    if (path === '/embed/kodik') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      return res.end(embedPage(u.searchParams));
    }
    res.writeHead(404, CORS);
    res.end();
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', ok);
  });
  state.url = `https://127.0.0.1:${server.address().port}`;
  state.close = () => new Promise((ok) => (server.closeAllConnections?.(), server.close(() => ok())));
  service.hls = state;
  return state;
}

const EPISODE_PATH = /^(\/episodes\/[\w-]+)(\/.*)$/;

/** The folder tag of a title's episode in a translation: its media differ from every other episode's. */
export const episodeTag = (id, episode, translation = '') =>
  `${id}-${episode}-${createHash('sha256').update(String(translation)).digest('hex').slice(0, 8)}`;

/**
 * Addresses on the media host, for tests and the fake source lists; with a tag
 * (episodeTag()), those of that episode's own folder.
 */
export const mediaUrls = (host, tag) => {
  const base = tag ? `${host}/episodes/${tag}` : host;
  return {
    hls: (quality) => `${base}/hls/${quality}/index.m3u8`,
    token: (quality, token = 'abc') => `${base}/hls/${quality}/token.m3u8?token=${token}`,
    piece: (quality, n, query = '') => `${base}/hls/${quality}/seg${String(n).padStart(3, '0')}.ts${query}`,
    withAudio: (quality) => `${base}/hls/${quality}/master.m3u8`,
    looped: (quality, seconds) => `${base}/hls/${quality}/looped.m3u8?seconds=${seconds}`,
    variants: (seconds) => `${base}/hls/variants.m3u8?seconds=${seconds}`,
    mp4: () => `${base}/mp4/episode.mp4`,
    embed: (query = '') => `${host}/embed/kodik${query}`,
  };
};

/** The addresses of one episode's media in one translation. */
export const episodeMedia = (host, id, episode, translation) => mediaUrls(host, episodeTag(id, episode, translation));

export const pieceFiles = (dir, quality) => readdirSync(join(dir, String(quality))).filter((f) => f.endsWith('.ts')).sort();
