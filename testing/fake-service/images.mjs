// Poster, banner and preview images drawn as SVG, made once at start.
const escape = (s) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

export function posterSvg({ width, height, hue, label, sub = '' }) {
  const h2 = (hue + 40) % 360;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="hsl(${hue},70%,45%)"/><stop offset="1" stop-color="hsl(${h2},70%,18%)"/></linearGradient></defs>
<rect width="100%" height="100%" fill="url(#g)"/>
<circle cx="${width * 0.75}" cy="${height * 0.3}" r="${Math.min(width, height) * 0.22}" fill="hsla(${h2},80%,70%,0.35)"/>
<text x="50%" y="${height * 0.82}" fill="#fff" font-family="Open Sans, sans-serif" font-size="${Math.round(width / 14)}" font-weight="700" text-anchor="middle">${escape(label)}</text>
<text x="50%" y="${height * 0.9}" fill="#ddd" font-family="Open Sans, sans-serif" font-size="${Math.round(width / 22)}" text-anchor="middle">${escape(sub)}</text>
</svg>`;
}

// path (on the media host) -> SVG text
export function buildImages(data) {
  const images = new Map();
  for (const t of data.titles) {
    const hue = (t.id * 47) % 360;
    const name = t.titles.russian.length > 22 ? `${t.titles.russian.slice(0, 21)}…` : t.titles.russian;
    images.set(`/posters/${t.id}.svg`, posterSvg({ width: 300, height: 450, hue, label: name, sub: t.season.replace('_', ' ') }));
    images.set(`/posters/${t.id}-wide.svg`, posterSvg({ width: 640, height: 360, hue, label: name }));
    for (const e of data.episodes.get(t.id))
      images.set(`/previews/${t.id}-${e.number}.svg`, posterSvg({ width: 320, height: 180, hue: (hue + e.number * 9) % 360, label: `${e.number} эпизод` }));
  }
  images.set('/placeholder.svg', posterSvg({ width: 300, height: 450, hue: 220, label: 'MorVale' }));
  return images;
}
