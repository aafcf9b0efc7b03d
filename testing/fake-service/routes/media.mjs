// The media host (generated images for now) and the image proxy in front of it.
import { posterSvg } from '../images.mjs';
import { reply } from '../server.mjs';

const SVG = 'image/svg+xml';
const cache = { 'Cache-Control': 'public, max-age=3600' };

export function mediaRoutes(service, router) {
  const image = (r) => {
    const svg = service.images.get(r.rawPath);
    return svg ? reply.body(svg, SVG, 200, cache) : reply.error(404, 'no such image');
  };
  return router.get('/posters/:file', image).get('/previews/:file', image).get('/placeholder.svg', image);
}

// /proxy?url=<address>: images of the media host come through as they are; any other
// address gets a drawn stand-in, since the fake service never fetches from outside.
export function imageProxyRoutes(service, router) {
  return router.get('/proxy', (r) => {
    const target = r.query.get('url');
    if (!target) return reply.error(400, 'url is required');
    let url;
    try {
      url = new URL(target);
    } catch {
      return reply.error(400, 'bad url');
    }
    const own = url.origin === service.urls.media ? service.images.get(url.pathname) : undefined;
    const svg = own ?? posterSvg({ width: 300, height: 450, hue: url.pathname.length * 37 % 360, label: url.hostname });
    return reply.body(svg, SVG, 200, cache);
  });
}
