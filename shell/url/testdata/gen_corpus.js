// Writes URL-parser test inputs with Node's answer for each, one per line:
//   <input bytes as hex> TAB OK TAB <href as hex>   or   <input bytes as hex> TAB FAIL
// Inputs are raw bytes; Node reads them the way a JS string built from them
// would (ill-formed UTF-8 becomes U+FFFD). The PRNG is seeded, so the corpus
// is the same on every run.
'use strict';
const fs = require('fs');

const count = Number(process.argv[2] || 20000);
const out = process.argv[3] || 'url_corpus.txt';

let seed = 0x6d72766c;
function rand() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (n) => Math.floor(rand() * n);
const pick = (a) => a[int(a.length)];
const maybe = (p, f) => (rand() < p ? f() : '');
const repeat = (max, f) => {
  let s = '';
  for (let i = int(max + 1); i > 0; i--) s += f();
  return s;
};

const schemes = ['mrvl', 'MRVL', 'MrVl', 'mRvL', 'sc', 'SC', 'non-spec', 'a+b.c-d', 'x1', 'mrvl2',
  'http', 'HTTPS', 'ws', 'wss', 'ftp', 'file', 'FiLe', 'javascript', 'data', 'blob', 'about',
  '1mrvl', 'mr vl', 'mr_vl', '', '+x', 'mrvl\t', 'm\nrvl', 'ñ', 'mrvl!'];
const control = () => String.fromCharCode(int(0x20));
const nonAscii = ['ñ', 'é', '€', '😀', '\u00a0', '\u3000', '\ufeff', '\u0080', '\u00ad', '\ud7ff', 'ß', 'İ'];
const specials = [' ', '"', '<', '>', '`', '{', '}', '^', '|', '\\', '[', ']', '@', ':', ';', '=', '\'',
  '$', '&', '+', ',', '!', '*', '(', ')', '~', '_', '-', '.', '/', '?', '#', '%', '%2e', '%2E', '%41',
  '%zz', '%', '%%', '\t', '\n', '\r', '\x7f', '\x00'];
const alnum = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';

function ch() {
  const r = rand();
  if (r < 0.45) return alnum[int(alnum.length)];
  if (r < 0.8) return pick(specials);
  if (r < 0.92) return pick(nonAscii);
  return control();
}
const text = (max) => repeat(max, ch);

const hosts = () => pick([
  () => text(6),
  () => 'anime',
  () => '',
  () => 'Ex.Am.Ple',
  () => '[' + pick(['::1', '1:2:3:4:5:6:7:8', '::', '0:0:0:0:0:0:0:0', '1::', '::ffff:1.2.3.4',
    '1:0:0:2::3:0', 'fe80::1%25eth0', ':1', '1:2:3:4:5:6:7:8:9', '::1.2.3', '::1.2.3.256',
    '::01.2.3.4', 'A:B::C', '0::0:1:0:0:0', '1:2:3:4:5:6:1.2.3.4', text(3)]) + ']',
  () => '[' + text(4),
  () => text(3) + ']' + text(2),
  () => pick(['1.2.3.4', '0x7f.1', '256.1', '1.2.3.4.', '09', '0x', '%31.2.3.4']),
  () => pick(nonAscii) + text(2),
  () => '%' + pick(['', '2', 'g1', '41', '00', 'C3%B1']),
])();

function authority() {
  let s = '';
  if (rand() < 0.3) s += text(4) + maybe(0.5, () => ':' + text(4)) + '@';
  if (rand() < 0.1) s += text(2) + '@';
  s += hosts();
  if (rand() < 0.3) {
    s += ':' + pick([() => String(int(70000)), () => '0000' + int(100), () => '65535', () => '65536',
      () => '', () => text(2), () => '99999999999999999999', () => '80', () => '443', () => '21'])();
  }
  return s;
}

const segment = () => pick([
  () => '.', () => '..', () => '%2e', () => '%2E', () => '.%2e', () => '%2e.', () => '%2E%2e',
  () => '', () => 'a', () => 'C:', () => 'c|', () => text(5), () => '...', () => '%2', () => '. ',
]);
const pathPart = () => repeat(4, () => pick(['/', '/', '/', '\\']) + segment()());

const afterScheme = () => pick([
  () => '//' + authority() + pathPart(),
  () => '//' + authority(),
  () => '/' + pathPart(),
  () => pathPart(),
  () => segment()() + pathPart(),
  () => text(8),
  () => '\\\\' + authority() + pathPart(),
  () => '/\\' + authority() + pathPart(),
  () => '///' + text(4) + pathPart(),
  () => '',
  () => '//',
  () => '/.//' + text(3),
  () => '/..//' + text(3),
])();

function build() {
  let s = '';
  s += maybe(0.1, () => repeat(2, () => pick([' ', '\t', '\n', control()])));
  s += pick(schemes);
  if (rand() < 0.95) s += ':';
  s += afterScheme();
  s += maybe(0.3, () => '?' + text(6));
  s += maybe(0.25, () => '#' + text(6));
  s += maybe(0.1, () => repeat(2, () => pick([' ', '\t', '\r', control()])));
  return s;
}

// Some inputs get stray bytes that are not UTF-8.
function toBytes(s) {
  let bytes = Buffer.from(s, 'utf8');
  if (rand() < 0.05) {
    const at = int(bytes.length + 1);
    const junk = Buffer.from(repeat(3, () => String.fromCharCode(0x80 + int(0x80))), 'latin1');
    bytes = Buffer.concat([bytes.subarray(0, at), junk, bytes.subarray(at)]);
  }
  return bytes;
}

// Node 20's parser predates two points of the URL Standard, corrected here for
// non-special URLs so that the corpus holds the Standard's answer:
//  - '^' in a path segment is percent-encoded (whatwg/url#846, 2025);
//  - a ".." that ends the path keeps an empty segment even when it had nothing
//    to remove ("sc://x/.." is "sc://x/"), where Node drops the path;
//  - an opaque path cannot end in a space before a query or fragment: that
//    space is percent-encoded (whatwg/url#844, 2025).
const specialSchemes = ['http:', 'https:', 'ws:', 'wss:', 'ftp:', 'file:'];

function pathStateRan(input) {
  const s = input.replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, '').replace(/[\t\n\r]/g, '');
  const rest = s.slice(s.indexOf(':') + 1);
  if (!rest.startsWith('//')) return rest.startsWith('/');
  const end = rest.slice(2).search(/[\/?#]/);
  return end >= 0 && rest[2 + end] === '/';
}

function standardHref(input, url) {
  let href = url.href;
  if (specialSchemes.includes(url.protocol)) return href;
  const marks = [href.indexOf('?'), href.indexOf('#')].filter((i) => i >= 0);
  const pathEnd = marks.length ? Math.min(...marks) : href.length;
  const pathStart = pathEnd - url.pathname.length;
  if (href.slice(pathStart, pathEnd) !== url.pathname) throw new Error('path not found in ' + href);
  const ran = pathStateRan(input);
  if (!url.pathname.startsWith('/') && !(url.pathname === '' && ran)) {
    // Opaque, or no path at all.
    if (!url.pathname.endsWith(' ') || pathEnd === href.length) return href;
    return href.slice(0, pathEnd - 1) + '%20' + href.slice(pathEnd);
  }
  const path = url.pathname === '' ? '/' : url.pathname.replaceAll('^', '%5E');
  return href.slice(0, pathStart) + path + href.slice(pathEnd);
}

const decoder = new TextDecoder('utf-8');
const lines = [];
for (let i = 0; i < count; i++) {
  const bytes = toBytes(build());
  let answer;
  try {
    const input = decoder.decode(bytes);
    answer = 'OK\t' + Buffer.from(standardHref(input, new URL(input)), 'utf8').toString('hex');
  } catch {
    answer = 'FAIL';
  }
  lines.push(bytes.toString('hex') + '\t' + answer);
}
fs.writeFileSync(out, lines.join('\n') + '\n');
