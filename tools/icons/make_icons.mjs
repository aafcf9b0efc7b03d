#!/usr/bin/env node
// Draws the application icon procedurally and writes every icon file the
// bundle needs into icons/. No dependencies beyond Node itself; the output is
// byte-for-byte reproducible, so regenerating never produces a spurious diff.
//
//   node tools/icons/make_icons.mjs [output-dir]

import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// ---------------------------------------------------------------------------
// Geometry, in a unit square with y pointing down.

const PINK = [0xff, 0x4a, 0x6a];
const PINK_DEEP = [0xc8, 0x24, 0x4e];
const PINK_LIGHT = [0xff, 0x86, 0x9c];
const BADGE_CENTRE = [0x1a, 0x12, 0x12];
const BADGE_EDGE = [0x0d, 0x08, 0x08];
const RIM = [0x3a, 0x26, 0x28];

const BADGE = { cx: 0.5, cy: 0.5, r: 0.47 };
const RIM_WIDTH = 0.012;

const STAR = {
  cx: 0.605, cy: 0.400,
  outer: 0.200, inner: 0.088,
  rotation: 14 * Math.PI / 180,
  rounding: 0.018,
};

// The streaks are arcs around a centre outside the badge, so they bow towards
// the upper left as they trail away from the star.
const ARC_CENTRE = [1.02, 1.06];
const STAR_DIST = Math.hypot(STAR.cx - ARC_CENTRE[0], STAR.cy - ARC_CENTRE[1]);
const STAR_ANGLE = Math.atan2(STAR.cy - ARC_CENTRE[1], STAR.cx - ARC_CENTRE[0]);

// offset: radius relative to the star's arc; head/tail: angles behind the star.
const STREAKS = [
  { offset: -0.078, head: 0.10, tail: 0.54, width: 0.028, alpha: 0.85 },
  { offset: 0.000, head: 0.06, tail: 0.70, width: 0.042, alpha: 1.00 },
  { offset: 0.078, head: 0.10, tail: 0.46, width: 0.024, alpha: 0.75 },
];

function starVertices() {
  const pts = [];
  for (let i = 0; i < 10; i++) {
    const a = STAR.rotation - Math.PI / 2 + i * Math.PI / 5;
    const r = i % 2 === 0 ? STAR.outer : STAR.inner;
    pts.push([STAR.cx + r * Math.cos(a), STAR.cy + r * Math.sin(a)]);
  }
  return pts;
}
const STAR_POLY = starVertices();

// ---------------------------------------------------------------------------
// Signed distances (negative inside).

function sdPolygon(px, py, v) {
  let d = Infinity;
  let inside = false;
  for (let i = 0, j = v.length - 1; i < v.length; j = i++) {
    const [ax, ay] = v[j];
    const [bx, by] = v[i];
    const ex = bx - ax, ey = by - ay;
    const wx = px - ax, wy = py - ay;
    const t = Math.max(0, Math.min(1, (wx * ex + wy * ey) / (ex * ex + ey * ey)));
    const dx = wx - ex * t, dy = wy - ey * t;
    d = Math.min(d, dx * dx + dy * dy);
    if ((ay > py) !== (by > py) && px < ax + (py - ay) * ex / ey) inside = !inside;
  }
  return (inside ? -1 : 1) * Math.sqrt(d);
}

// Rounded star: the polygon inset by the rounding radius, then grown back.
const STAR_INSET = STAR_POLY.map(([x, y]) => {
  const dx = x - STAR.cx, dy = y - STAR.cy;
  const len = Math.hypot(dx, dy);
  const k = (len - STAR.rounding * 1.6) / len;
  return [STAR.cx + dx * k, STAR.cy + dy * k];
});
// scale > 1 enlarges the star about its centre (used for the tiny sizes).
function sdStar(px, py, scale = 1) {
  const qx = STAR.cx + (px - STAR.cx) / scale, qy = STAR.cy + (py - STAR.cy) / scale;
  return (sdPolygon(qx, qy, STAR_INSET) - STAR.rounding) * scale;
}

function wrapAngle(a) {
  while (a > Math.PI) a -= 2 * Math.PI;
  while (a <= -Math.PI) a += 2 * Math.PI;
  return a;
}

// Tapered arc: full width at the head, a point at the tail. Returns the
// distance and the position along the streak (0 head .. 1 tail).
function sdStreak(px, py, s) {
  const dx = px - ARC_CENTRE[0], dy = py - ARC_CENTRE[1];
  const r = Math.hypot(dx, dy);
  const R = STAR_DIST + s.offset;
  // Angles grow clockwise on screen; the trail lies at smaller angles.
  const behind = -wrapAngle(Math.atan2(dy, dx) - STAR_ANGLE);
  const u = (behind - s.head) / (s.tail - s.head);
  const halfWidth = (t) => s.width * Math.pow(Math.max(0, 1 - t), 0.9);
  if (u >= 0 && u <= 1) return { d: Math.abs(r - R) - halfWidth(u), u };
  // Past either end: distance to the end point (round cap at the head).
  const a = STAR_ANGLE - (u < 0 ? s.head : s.tail);
  const ex = ARC_CENTRE[0] + R * Math.cos(a), ey = ARC_CENTRE[1] + R * Math.sin(a);
  const cap = u < 0 ? s.width : 0;
  return { d: Math.hypot(px - ex, py - ey) - cap, u: u < 0 ? 0 : 1 };
}

// ---------------------------------------------------------------------------
// Shading one sample: premultiplied RGBA in 0..1.

const mix = (a, b, t) => a + (b - a) * t;
const mixColour = (a, b, t) => [mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)];
const cover = (d, aa) => Math.max(0, Math.min(1, 0.5 - d / aa));
const smooth = (t) => t * t * (3 - 2 * t);

// Source-over with a straight colour c (0..255) at opacity a onto rgb.
function over(rgb, c, a) {
  rgb[0] = mix(rgb[0], c[0], a);
  rgb[1] = mix(rgb[1], c[1], a);
  rgb[2] = mix(rgb[2], c[2], a);
}

function shade(px, py, aa, small) {
  const dBadge = Math.hypot(px - BADGE.cx, py - BADGE.cy) - BADGE.r;
  const alpha = cover(dBadge, aa);
  if (alpha <= 0) return [0, 0, 0, 0];

  // Badge: lit slightly from the upper left.
  const g = Math.min(1, Math.hypot(px - 0.42, py - 0.36) / 0.62);
  const rgb = mixColour(BADGE_CENTRE, BADGE_EDGE, smooth(g));

  // Soft pink halo around the star.
  const ds = Math.hypot(px - STAR.cx, py - STAR.cy);
  over(rgb, PINK, 0.30 * Math.exp(-Math.pow(ds / 0.17, 2)));

  // Thin rim so the badge reads on dark backgrounds too.
  const rimWidth = Math.max(RIM_WIDTH, aa * 0.75);
  over(rgb, RIM, 0.9 * cover(-(dBadge + rimWidth), aa));

  for (const s of STREAKS) {
    // Tiny sizes get bolder streaks that fade later, or they vanish.
    const widened = small ? { ...s, width: s.width * 1.6 } : s;
    const { d, u } = sdStreak(px, py, widened);
    const a = cover(d, aa) * s.alpha * Math.pow(1 - u, small ? 0.7 : 1.1);
    if (a > 0) over(rgb, mixColour(PINK, PINK_DEEP, smooth(u)), a);
  }

  const dStar = sdStar(px, py, small ? 1.15 : 1);
  const aStar = cover(dStar, aa);
  if (aStar > 0) {
    // A touch lighter towards the upper left for some depth.
    const lift = Math.max(0, Math.min(1, ((STAR.cx - px) + (STAR.cy - py)) / (2 * STAR.outer) + 0.5));
    over(rgb, mixColour(PINK, PINK_LIGHT, 0.45 * lift * lift), aStar);
  }

  return [rgb[0] * alpha / 255, rgb[1] * alpha / 255, rgb[2] * alpha / 255, alpha];
}

// Straight (non-premultiplied) 8-bit RGBA, top row first.
export function render(size) {
  const ss = size <= 64 ? 4 : 2;
  const small = size <= 32;
  const aa = 1.2 / (size * ss);
  const out = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let j = 0; j < ss; j++) {
        for (let i = 0; i < ss; i++) {
          const px = (x + (i + 0.5) / ss) / size;
          const py = (y + (j + 0.5) / ss) / size;
          const c = shade(px, py, aa, small);
          r += c[0]; g += c[1]; b += c[2]; a += c[3];
        }
      }
      const n = ss * ss;
      const o = (y * size + x) * 4;
      const A = a / n;
      const A8 = Math.round(A * 255);
      if (A8 > 0) {
        out[o] = Math.round(Math.min(1, r / n / A) * 255);
        out[o + 1] = Math.round(Math.min(1, g / n / A) * 255);
        out[o + 2] = Math.round(Math.min(1, b / n / A) * 255);
      }
      out[o + 3] = A8;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// PNG: 8-bit RGBA, non-interlaced.

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Each row gets the filter with the smallest sum of absolute residuals.
function filterRows(rgba, width, height) {
  const stride = width * 4;
  const out = Buffer.alloc((stride + 1) * height);
  const cand = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const row = rgba.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? rgba.subarray((y - 1) * stride, y * stride) : null;
    let best = -1, bestScore = Infinity;
    let bestRow = null;
    for (let f = 0; f < 5; f++) {
      let score = 0;
      for (let i = 0; i < stride; i++) {
        const a = i >= 4 ? row[i - 4] : 0;
        const b = prev ? prev[i] : 0;
        const c = prev && i >= 4 ? prev[i - 4] : 0;
        const pred = f === 0 ? 0 : f === 1 ? a : f === 2 ? b : f === 3 ? (a + b) >> 1 : paeth(a, b, c);
        const v = (row[i] - pred) & 0xff;
        cand[i] = v;
        score += v < 128 ? v : 256 - v;
      }
      if (score < bestScore) {
        bestScore = score;
        best = f;
        bestRow = Buffer.from(cand);
      }
    }
    out[y * (stride + 1)] = best;
    bestRow.copy(out, y * (stride + 1) + 1);
  }
  return out;
}

export function encodePng(rgba, width, height) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 6;  // colour type: RGBA
  ihdr[10] = 0; // deflate
  ihdr[11] = 0; // adaptive filtering
  ihdr[12] = 0; // no interlace
  const idat = deflateSync(filterRows(rgba, width, height), { level: 9, memLevel: 9 });
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', idat),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---------------------------------------------------------------------------
// Containers.

// ICO with every image stored as a 32-bit PNG, in the given order.
function encodeIco(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, png }, i) => {
    const e = 6 + 16 * i;
    head[e] = size >= 256 ? 0 : size;
    head[e + 1] = size >= 256 ? 0 : size;
    head[e + 2] = 0; // no palette
    head[e + 3] = 0;
    head.writeUInt16LE(1, e + 4);  // planes
    head.writeUInt16LE(32, e + 6); // bits per pixel
    head.writeUInt32LE(png.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([head, ...images.map((im) => im.png)]);
}

// ICNS with PNG payloads; entries are [type, png].
function encodeIcns(entries) {
  const parts = entries.map(([type, png]) => {
    const h = Buffer.alloc(8);
    h.write(type, 0, 'latin1');
    h.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([h, png]);
  });
  const body = Buffer.concat(parts);
  const h = Buffer.alloc(8);
  h.write('icns', 0, 'latin1');
  h.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([h, body]);
}

// ---------------------------------------------------------------------------
// Vector version of the same picture, on a 512 unit canvas.

function svg() {
  const S = 512;
  const n = (v) => (Math.round(v * S * 100) / 100).toString();
  const hex = (c) => '#' + c.map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
  const lines = [];
  lines.push(`<svg xmlns="http://www.w3.org/2000/svg" width="${S}" height="${S}" viewBox="0 0 ${S} ${S}">`);
  lines.push('  <defs>');
  lines.push(`    <radialGradient id="badge" gradientUnits="userSpaceOnUse" cx="${n(0.42)}" cy="${n(0.36)}" r="${n(0.62)}">`);
  lines.push(`      <stop offset="0" stop-color="${hex(BADGE_CENTRE)}"/>`);
  lines.push(`      <stop offset="1" stop-color="${hex(BADGE_EDGE)}"/>`);
  lines.push('    </radialGradient>');
  lines.push(`    <radialGradient id="halo" gradientUnits="userSpaceOnUse" cx="${n(STAR.cx)}" cy="${n(STAR.cy)}" r="${n(0.34)}">`);
  for (const t of [0, 0.25, 0.5, 0.75, 1]) {
    const a = 0.30 * Math.exp(-Math.pow((t * 0.34) / 0.17, 2));
    lines.push(`      <stop offset="${t}" stop-color="${hex(PINK)}" stop-opacity="${a.toFixed(3)}"/>`);
  }
  lines.push('    </radialGradient>');
  const paths = [];
  STREAKS.forEach((s, k) => {
    const R = STAR_DIST + s.offset;
    const at = (behind, r) => {
      const a = STAR_ANGLE - behind;
      return [ARC_CENTRE[0] + r * Math.cos(a), ARC_CENTRE[1] + r * Math.sin(a)];
    };
    const head = at(s.head, R), tail = at(s.tail, R);
    lines.push(`    <linearGradient id="streak${k}" gradientUnits="userSpaceOnUse" x1="${n(head[0])}" y1="${n(head[1])}" x2="${n(tail[0])}" y2="${n(tail[1])}">`);
    for (const t of [0, 0.25, 0.5, 0.75, 1]) {
      const c = mixColour(PINK, PINK_DEEP, smooth(t));
      const a = s.alpha * Math.pow(1 - t, 1.1);
      lines.push(`      <stop offset="${t}" stop-color="${hex(c)}" stop-opacity="${a.toFixed(3)}"/>`);
    }
    lines.push('    </linearGradient>');
    // Outline: outer edge head to tail, inner edge back, round cap at the head.
    const steps = 32;
    const outer = [], inner = [];
    for (let i = 0; i <= steps; i++) {
      const u = i / steps;
      const w = s.width * Math.pow(1 - u, 0.9);
      const behind = s.head + (s.tail - s.head) * u;
      outer.push(at(behind, R + w));
      inner.push(at(behind, R - w));
    }
    const pts = [...outer, ...inner.reverse()];
    let d = 'M' + pts.map(([x, y]) => `${n(x)} ${n(y)}`).join('L');
    d += `A${n(s.width)} ${n(s.width)} 0 0 0 ${n(outer[0][0])} ${n(outer[0][1])}Z`;
    paths.push(`  <path d="${d}" fill="url(#streak${k})"/>`);
  });
  const o = STAR.outer / 2;
  lines.push(`    <linearGradient id="star" gradientUnits="userSpaceOnUse" x1="${n(STAR.cx - o)}" y1="${n(STAR.cy - o)}" x2="${n(STAR.cx + o)}" y2="${n(STAR.cy + o)}">`);
  for (const t of [0, 0.25, 0.5, 0.75, 1]) {
    lines.push(`      <stop offset="${t}" stop-color="${hex(mixColour(PINK, PINK_LIGHT, 0.45 * (1 - t) * (1 - t)))}"/>`);
  }
  lines.push('    </linearGradient>');
  lines.push('  </defs>');
  lines.push(`  <circle cx="${n(BADGE.cx)}" cy="${n(BADGE.cy)}" r="${n(BADGE.r)}" fill="url(#badge)"/>`);
  lines.push(`  <circle cx="${n(BADGE.cx)}" cy="${n(BADGE.cy)}" r="${n(BADGE.r - RIM_WIDTH / 2)}" fill="none" stroke="${hex(RIM)}" stroke-opacity="0.9" stroke-width="${n(RIM_WIDTH)}"/>`);
  lines.push(`  <circle cx="${n(STAR.cx)}" cy="${n(STAR.cy)}" r="${n(0.34)}" fill="url(#halo)"/>`);
  lines.push(...paths);
  const star = 'M' + STAR_INSET.map(([x, y]) => `${n(x)} ${n(y)}`).join('L') + 'Z';
  lines.push(`  <path d="${star}" fill="url(#star)" stroke="url(#star)" stroke-width="${n(2 * STAR.rounding)}" stroke-linejoin="round"/>`);
  lines.push('</svg>');
  return lines.join('\n') + '\n';
}

// ---------------------------------------------------------------------------

function main() {
  const here = dirname(fileURLToPath(import.meta.url));
  const outDir = resolve(process.argv[2] ?? join(here, '..', '..', 'icons'));
  mkdirSync(outDir, { recursive: true });

  const pngs = new Map();
  const png = (size) => {
    if (!pngs.has(size)) pngs.set(size, encodePng(render(size), size, size));
    return pngs.get(size);
  };

  const files = {
    '32x32.png': png(32),
    '128x128.png': png(128),
    '128x128@2x.png': png(256),
    'icon.ico': encodeIco([32, 16, 24, 48, 64, 256].map((size) => ({ size, png: png(size) }))),
    'icon.icns': encodeIcns([
      ['icp4', png(16)],
      ['icp5', png(32)],
      ['ic11', png(32)],
      ['icp6', png(64)],
      ['ic12', png(64)],
      ['ic07', png(128)],
      ['ic08', png(256)],
      ['ic13', png(256)],
      ['ic09', png(512)],
      ['ic14', png(512)],
    ]),
    'morvale.svg': Buffer.from(svg()),
  };
  for (const [name, data] of Object.entries(files)) {
    writeFileSync(join(outDir, name), data);
    console.log(`${name}\t${data.length} bytes`);
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
