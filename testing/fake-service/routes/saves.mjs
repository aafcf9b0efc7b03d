// Viewing positions of the signed-in user. The player's routes take the progress saves
// (POST episodes/saves/save, into service.player.saves); they count here as the demo
// user's newest saves.
import { reply } from '../server.mjs';
import { signedIn } from './auth.mjs';

const publicSave = ({ seq: _seq, ...s }) => s;

export function savesRoutes(service, router) {
  const posted = () =>
    (service.player?.saves ?? []).map((b, i) => ({
      ID: 10000 + i,
      anime_id: b.anime_id,
      episode: { anime_id: b.anime_id, number: b.number },
      translation: b.translation,
      time: b.time,
      duration: b.duration,
      seq: 1e9 + i,
    }));
  const savesOf = (user) => {
    const all = service.data.saves;
    if (!all.has(user.username)) all.set(user.username, []);
    return user.username === 'demo' ? [...all.get(user.username), ...posted()] : all.get(user.username);
  };
  const newestFirst = (list) => [...list].sort((a, b) => b.seq - a.seq);
  return router
    .get(
      '/episodes/saves/anime/:id',
      signedIn(service, (r) => {
        const size = Math.max(0, Number(r.query.get('size') ?? 10) || 0);
        const mine = newestFirst(savesOf(r.user)).filter((s) => s.anime_id === Number(r.params.id));
        return reply.json(mine.slice(0, size).map(publicSave));
      }),
    )
    .get('/episodes/saves/history', signedIn(service, (r) => reply.json(newestFirst(savesOf(r.user)).map(publicSave))))
    .get(
      '/episodes/saves/recently',
      signedIn(service, (r) => reply.json([...new Set(newestFirst(savesOf(r.user)).map((s) => s.anime_id))])),
    );
}
