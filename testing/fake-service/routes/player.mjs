// What the player asks of the API: the three source lists, skip marks, the outside
// service's availability list and embed link, progress saves and error reports.
// Tests replace any of the `service.player` functions to shape the answers.
import { episodeMedia, mediaUrls } from '../hlsMedia.mjs';
import { reply } from '../server.mjs';

export const STUDIO = 'MorVale Studio';

function defaults(service) {
  const media = () => mediaUrls(service.hls?.url ?? service.urls.media);
  // Each episode and translation has media of its own, so a downloaded one never
  // stands in for another.
  const episode = (...args) => episodeMedia(service.hls?.url ?? service.urls.media, ...args);
  return {
    // Primary list: the studio's translation has 480 and 720; the others nothing, so
    // the Kodik list answers for them.
    primary: (id, number, translation) =>
      translation === STUDIO
        ? [480, 720].map((quality) => ({ quality, src: episode(id, number, translation).hls(quality), uploader: 'demo', translation, id: `${id}-${number}-${quality}` }))
        : [],
    studio: () => [],
    kodik: (id, number, translation) => [
      { quality: 240, src: episode(id, number, translation).token(240), srcName: 'kodik' },
      { quality: 480, src: episode(id, number, translation).hls(480), srcName: 'kodik' },
    ],
    skips: (id, episode) =>
      [STUDIO, 'AniDub', 'Субтитры'].map((translation, i) => ({
        id: `${id}-${episode}-${i}`,
        from: 30,
        to: 40,
        momentType: 'opening',
        translation,
        moderated: true,
      })),
    availability: (id) => availability(service, id),
    kodikLink: (id) => media().embed(`?id=${id}`),
    saves: [],
    reports: [],
  };
}

const holds = (list, qualities) => list.some((s) => qualities.includes(Number(s.quality)));
const answered = (list) => (Array.isArray(list) ? list : []);

/**
 * The outside service's availability list as the sources make it: for every episode and
 * translation of the title, the qualities of the HLS sources the client's order finds
 * (the primary list; the studio's own list for the studio while that lacks 720p and
 * 1080p; the Kodik list while both lack 720p, 1080p and 576p), so every offered download
 * has a source to fetch.
 */
export function availability(service, id) {
  const p = service.player;
  return (service.data.episodes.get(id) ?? []).flatMap((episode) =>
    episode.translations.flatMap(({ translation: { title: translation } }) => {
      const args = [id, episode.number, translation, new URLSearchParams()];
      let list = answered(p.primary(...args));
      if (translation.toLowerCase() === STUDIO.toLowerCase() && !holds(list, [720, 1080])) list = [...list, ...answered(p.studio(...args))];
      if (!holds(list, [720, 1080, 576])) list = [...list, ...answered(p.kodik(...args))];
      const hls = list.filter((s) => typeof s.src === 'string' && !s.src.split('?')[0].endsWith('.mp4'));
      return [...new Set(hls.map((s) => Number(s.quality)))].map((quality) => ({ anime_id: id, episode: episode.number, translation, quality }));
    }),
  );
}

export function playerRoutes(service, router) {
  service.player ??= defaults(service);
  const p = () => service.player;
  const list = (fn) => (r) => {
    const value = fn(r);
    return value instanceof Error ? reply.error(502, value.message) : reply.json(value);
  };
  return router
    .get('/kodik/additional/:id/:episode', list((r) => p().primary(Number(r.params.id), Number(r.params.episode), r.query.get('translation') ?? '', r.query)))
    .get('/videos/sources/:id/:episode', list((r) => {
      const args = [Number(r.params.id), Number(r.params.episode), r.query.get('translation') ?? '', r.query];
      return r.query.get('source') === 'kodik' ? p().kodik(...args) : p().studio(...args);
    }))
    .get('/skips/find/:id/:episode', list((r) => p().skips(Number(r.params.id), Number(r.params.episode))))
    .get('/kodik/morvale/list/:id', list((r) => p().availability(Number(r.params.id))))
    .get('/videos/kodiklink/:id', (r) => reply.body(p().kodikLink(Number(r.params.id)), 'text/plain; charset=utf-8'))
    .post('/episodes/saves/save', (r) => {
      p().saves.push({ ...(r.json ?? {}), at: Date.now() });
      return reply.json({ saved: true });
    })
    .post('/reports/catch/', (r) => {
      p().reports.push(r.json ?? {});
      return reply.json({ ok: true });
    });
}
