// The signed-in user's folders. Folder names arrive as one percent-encoded path segment.
import { folder } from '../catalogue-data.mjs';
import { reply } from '../server.mjs';
import { signedIn } from './auth.mjs';

const DEFAULTS = ['Буду смотреть', 'Просмотрено', 'Заброшено'];
const PAGE_SIZE = 10;
const record = (f) => ({ title: f.title, createdDate: f.createdDate });

export function foldersRoutes(service, router) {
  const foldersOf = (user) => {
    const all = service.data.folders;
    if (!all.has(user.username)) all.set(user.username, DEFAULTS.map((t) => folder(t, new Date(0).toISOString())));
    return all.get(user.username);
  };
  const find = (user, title) => foldersOf(user).find((f) => f.title === title);
  const titleId = (raw) => (/^\d+$/.test(raw) ? Number(raw) : null);
  const on = (handler) => signedIn(service, handler);
  return router
    .get('/folders/my', on((r) => reply.json(foldersOf(r.user).map(record))))
    .get('/folders/anime/:id', on((r) => reply.json(foldersOf(r.user).filter((f) => f.items.includes(Number(r.params.id))).map(record))))
    .get(
      '/folders/:title',
      on((r) => {
        // Asking for a folder makes it.
        let f = find(r.user, r.params.title);
        if (!f) foldersOf(r.user).push((f = folder(r.params.title, new Date().toISOString())));
        return reply.json(record(f));
      }),
    )
    .get(
      '/folders/:title/items',
      on((r) => {
        const f = find(r.user, r.params.title);
        if (!f) return reply.error(404, 'no such folder');
        const page = Math.max(0, Number(r.query.get('page') ?? 0) || 0);
        const ids = f.items.slice(page * PAGE_SIZE, page * PAGE_SIZE + PAGE_SIZE);
        const items = ids.map((id) => service.data.titles.find((t) => t.id === id)).filter(Boolean).map((anime) => ({ anime }));
        return reply.json({ items, count: f.items.length });
      }),
    )
    .put(
      '/folders/:title/items/:id',
      on((r) => {
        const f = find(r.user, r.params.title);
        const id = titleId(r.params.id);
        if (!f) return reply.error(404, 'no such folder');
        if (id === null || !service.data.titles.some((t) => t.id === id)) return reply.error(404, 'no such title');
        if (!f.items.includes(id)) f.items.push(id);
        return reply.json({ added: true });
      }),
    )
    .delete(
      '/folders/:title/items/:id',
      on((r) => {
        const f = find(r.user, r.params.title);
        if (!f) return reply.error(404, 'no such folder');
        f.items = f.items.filter((i) => i !== titleId(r.params.id));
        return reply.json({ removed: true });
      }),
    )
    .put(
      '/folders/:title/:name',
      on((r) => {
        const f = find(r.user, r.params.title);
        if (!f) return reply.error(404, 'no such folder');
        if (find(r.user, r.params.name)) return reply.error(409, 'a folder with that name exists');
        f.title = r.params.name;
        return reply.json(record(f));
      }),
    )
    .delete(
      '/folders/:title',
      on((r) => {
        const list = foldersOf(r.user);
        const f = find(r.user, r.params.title);
        if (!f) return reply.error(404, 'no such folder');
        if (r.query.get('truncate') === 'true') f.items = [];
        else list.splice(list.indexOf(f), 1);
        return reply.json({ done: true });
      }),
    );
}
