// Friends, friend requests, user search, profiles, presence and the avatar and banner
// uploads. Presence comes from the viewing data that clients send on the events socket;
// tests may also set it directly (service.social.presence).
import { publicUser } from '../data.mjs';
import { posterSvg } from '../images.mjs';
import { decodeSegment } from '../router.mjs';
import { reply } from '../server.mjs';
import { signedIn } from './auth.mjs';

const KINDS = ['avatar', 'banner'];
const escapeXml = (s) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

export class SocialState {
  constructor(events) {
    this.friends = new Set(); // "a|b" with the two names sorted
    this.requests = []; // { id, from, to } still open
    this.presence = new Map(); // username -> Presence record (the newest report)
    this.uploads = new Map(); // "avatar:name" / "banner:name" -> { type, bytes }
    this.nextRequest = 1;
    this.seeded = false;
    events?.watchers.push((frame) => this.fromFrame(frame));
  }

  // Demo relations, made on first use since the user table comes after the routes.
  seed(users) {
    if (this.seeded) return;
    this.seeded = true;
    if (users.some((u) => u.username === 'sakura')) this.befriend('demo', 'sakura');
    if (users.some((u) => u.username === 'kenji')) this.request('kenji', 'demo');
  }

  static pair(a, b) {
    return [a, b].sort().join('|');
  }

  befriend(a, b) {
    this.friends.add(SocialState.pair(a, b));
  }

  request(from, to) {
    const r = { id: String(this.nextRequest++), from, to };
    this.requests.push(r);
    return r;
  }

  friendsOf(name) {
    return [...this.friends].map((p) => p.split('|')).filter((p) => p.includes(name)).map(([a, b]) => (a === name ? b : a)).sort();
  }

  status(me, other) {
    if (this.friends.has(SocialState.pair(me, other))) return 'friend';
    if (this.requests.some((r) => r.from === me && r.to === other)) return 'sended';
    if (this.requests.some((r) => r.from === other && r.to === me)) return 'received';
    return 'none';
  }

  // A send_watch_data frame becomes the sender's presence, stamped on arrival.
  fromFrame({ username, text }) {
    if (typeof text !== 'string') return;
    let frame;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (frame?.key !== 'send_watch_data' || typeof frame.value !== 'object' || frame.value === null) return;
    const { anime_id, anime_title, episode, translation, time } = frame.value;
    this.presence.set(username, { username, updated_at: Date.now() / 1000, anime_id, anime_title, episode, translation, time });
  }
}

const pageOf = (r, list) => {
  const size = Math.max(1, Math.min(50, Number(r.query.get('size') ?? 5) || 5));
  const page = Math.max(0, Number(r.query.get('page') ?? 0) || 0);
  return list.slice(page * size, page * size + size);
};

// The names of ?users=: split at the literal commas before decoding, so a comma inside
// an encoded name stays in that name.
const presenceNames = (rawQuery) => {
  const part = rawQuery.split('&').find((p) => p.startsWith('users='));
  return part ? part.slice('users='.length).split(',').map((n) => decodeSegment(n.replace(/\+/g, ' '))).filter(Boolean) : [];
};

export function socialRoutes(service, router) {
  service.social ??= new SocialState(service.events);
  const social = () => {
    service.social.seed(service.data.users);
    return service.social;
  };
  const byName = (name) => service.data.users.find((u) => u.username === name);
  const on = (handler) => signedIn(service, handler);
  // The other user of a friends route: 404 when unknown, 400 for oneself.
  const other = (r) => {
    const u = byName(r.params.name);
    if (!u) return { error: reply.error(404, 'no such user') };
    if (u.id === r.user.id) return { error: reply.error(400, 'that is you') };
    return { user: u };
  };

  return router
    .get(
      '/users/friends/my',
      on((r) => {
        const names = social().friendsOf(r.user.username);
        return reply.json({ content: pageOf(r, names).map((n) => ({ target: publicUser(byName(n)) })), count: names.length });
      }),
    )
    .get(
      '/users/friends/requests/received',
      on((r) => {
        const mine = social().requests.filter((q) => q.to === r.user.username);
        return reply.json(pageOf(r, mine).map((q) => ({ id: q.id, sender: publicUser(byName(q.from)) })));
      }),
    )
    .get(
      '/users/friends/status/:name',
      on((r) => {
        const o = other(r);
        return o.error ?? reply.json(social().status(r.user.username, o.user.username));
      }),
    )
    .put(
      '/users/friends/requests/:name',
      on((r) => {
        const o = other(r);
        if (o.error) return o.error;
        const s = social();
        const me = r.user.username;
        const them = o.user.username;
        const status = s.status(me, them);
        if (status === 'friend') return reply.error(409, 'already friends');
        if (status === 'received') {
          s.requests = s.requests.filter((q) => !(q.from === them && q.to === me));
          s.befriend(me, them);
          return reply.json({ status: 'friend' });
        }
        if (status === 'none') s.request(me, them);
        return reply.json({ status: 'sended' });
      }),
    )
    .delete(
      '/users/friends/:name',
      on((r) => {
        const o = other(r);
        if (o.error) return o.error;
        const s = social();
        if (!s.friends.delete(SocialState.pair(r.user.username, o.user.username))) return reply.error(404, 'not friends');
        return reply.json({ status: 'none' });
      }),
    )
    .get(
      '/app2/users/search/:query',
      on((r) => {
        const q = r.params.query.toLowerCase();
        return reply.json({ content: service.data.users.filter((u) => u.username.toLowerCase().includes(q)).map(publicUser) });
      }),
    )
    .get(
      '/users/info/:name',
      on((r) => {
        const u = byName(r.params.name);
        return u ? reply.json(publicUser(u)) : reply.error(404, 'no such user');
      }),
    )
    .get(
      '/events/presense',
      on((r) => {
        const s = social();
        return reply.json(presenceNames(r.rawQuery).map((n) => s.presence.get(n)).filter(Boolean));
      }),
    )
    .post(
      '/media/a/upload/:kind',
      on(async (r) => {
        if (!KINDS.includes(r.params.kind)) return reply.error(400, 'unknown upload kind');
        let form;
        try {
          form = await new Response(r.body, { headers: { 'Content-Type': r.headers['content-type'] ?? '' } }).formData();
        } catch {
          return reply.error(400, 'a multipart form is required');
        }
        const upload = form.get('upload');
        if (!upload || typeof upload === 'string') return reply.error(400, 'the form needs the file field "upload"');
        const type = upload.type || 'application/octet-stream';
        if (!type.startsWith('image/')) return reply.error(415, 'only pictures');
        social().uploads.set(`${r.params.kind}:${r.user.username}`, { type, bytes: Buffer.from(await upload.arrayBuffer()) });
        return reply.json({ uploaded: true });
      }),
    );
}

// The media host's user pictures: the last upload, or a drawn stand-in.
export function userMediaRoutes(service, router) {
  service.social ??= new SocialState(service.events);
  const picture = (kind, draw) => (r) => {
    const name = r.params.name;
    const up = service.social.uploads.get(`${kind}:${name}`);
    if (up) return reply.body(up.bytes, up.type, 200, { 'Cache-Control': 'no-cache' });
    const u = service.data.users.find((x) => x.username === name);
    if (!u) return reply.error(404, 'no such user');
    return reply.body(draw(u), 'image/svg+xml', 200, { 'Cache-Control': 'no-cache' });
  };
  const initial = (u) =>
    `<svg xmlns="http://www.w3.org/2000/svg" width="60" height="60" viewBox="0 0 60 60"><rect width="60" height="60" fill="hsl(${hue(u)},55%,40%)"/>` +
    `<text x="30" y="40" fill="#fff" font-family="Open Sans, sans-serif" font-size="28" font-weight="700" text-anchor="middle">${escapeXml(u.username[0].toUpperCase())}</text></svg>`;
  const hue = (u) => [...u.username].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 360, 7);
  return router
    .get('/media/user/:name/60', picture('avatar', initial))
    .get('/media/userbanner/:name', picture('banner', (u) => posterSvg({ width: 1200, height: 300, hue: hue(u), label: u.username })));
}
