// Titles and episodes: what the home page, search and title pages ask for.
import { reply } from '../server.mjs';

const num = (v, fallback) => (v === null || v === '' || Number.isNaN(Number(v)) ? fallback : Number(v));

function filterTitles(titles, q) {
  let out = titles;
  const genres = q.get('genres');
  if (genres) {
    const wanted = genres.split(',');
    out = out.filter((t) => wanted.every((g) => t.genres.some((x) => x.name === g)));
  }
  const range = (field, from, to) => {
    const a = num(q.get(from), -Infinity);
    const b = num(q.get(to), Infinity);
    out = out.filter((t) => t[field] >= a && t[field] <= b);
  };
  range('score', 'score_start', 'score_end');
  range('episodes_count', 'episodes_start', 'episodes_end');
  if (q.get('status')) out = out.filter((t) => t.status === q.get('status'));
  if (q.get('kind')) out = out.filter((t) => t.kind === q.get('kind'));
  if (q.get('uhd') === 'true') out = out.filter((t) => t.uhd);
  return out;
}

function page(list, q, sizeKey = 'size', fallback = 15) {
  const size = Math.max(0, num(q.get(sizeKey), fallback));
  const p = Math.max(0, num(q.get('page'), 0));
  return list.slice(p * size, p * size + size);
}

export function catalogueRoutes(service, router) {
  const data = () => service.data;
  return router
    .get('/anime/ids', (r) => {
      const ids = new Set((r.query.get('ids') ?? '').split(',').filter(Boolean).map(Number));
      // Answered in catalogue order, whatever order the ids came in.
      return reply.json(data().titles.filter((t) => ids.has(t.id)));
    })
    .get('/anime/filter', (r) => reply.json(page(filterTitles(data().titles, r.query), r.query)))
    .get('/anime/search', (r) => {
      const keyword = (r.query.get('keyword') ?? '').trim().toLowerCase();
      const hits = data().titles.filter(
        (t) => keyword && (t.titles.russian.toLowerCase().includes(keyword) || t.titles.english.toLowerCase().includes(keyword)),
      );
      return reply.json(page(hits, r.query, 'limit', 10));
    })
    .get('/episodes/anime/:id', (r) => {
      const list = data().episodes.get(Number(r.params.id));
      return list ? reply.json(list) : reply.json([]);
    })
    .get('/episodes/saves/popular', () => reply.json(data().popular));
}
