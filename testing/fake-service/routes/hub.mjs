// The shared-viewing hubs: `/ws3/connect?subs=hub_<key>` joins the hub of that key (made on
// first use). The first member to join owns it; when the owner's last connection ends, the
// member who joined next takes over. Every report and every join or leave sends the hub
// state to all members; a chat line is numbered and sent to all, its author included.
const FIELDS = ['time', 'is_paused', 'episode', 'anime_id', 'translation'];

export class Hubs {
  constructor() {
    this.hubs = new Map(); // key -> { key, owner, members: [{ username, watch_data, conns }], nextId }
    this.received = []; // { key, username, text } of every frame, in arrival order
  }

  hub(key) {
    if (!this.hubs.has(key)) this.hubs.set(key, { key, owner: undefined, members: [], nextId: 1 });
    return this.hubs.get(key);
  }

  /** The hub state as members receive it, or undefined for a hub nobody joined. */
  state(key) {
    const h = this.hubs.get(key);
    return h && { owner: h.owner, users: h.members.map((m) => ({ username: m.username, watch_data: { ...m.watch_data } })) };
  }

  accept(key, username, ws) {
    const h = this.hub(key);
    let member = h.members.find((m) => m.username === username);
    if (!member) {
      member = { username, watch_data: { time: 0, is_paused: true }, conns: new Set() };
      h.members.push(member);
    }
    member.conns.add(ws);
    h.owner ??= username;
    ws.on('message', (data, isBinary) => {
      if (isBinary) return;
      const text = data.toString('utf8');
      this.received.push({ key, username, text });
      this.onFrame(h, member, text);
    });
    ws.on('close', () => this.leave(h, member, ws));
    this.sendState(h);
  }

  onFrame(h, member, text) {
    let frame;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    const v = frame?.value;
    if (frame?.key === 'send_my_data' && v?.key === h.key && v.watch_data && typeof v.watch_data === 'object') {
      for (const f of FIELDS) if (f in v.watch_data) member.watch_data[f] = v.watch_data[f];
      this.sendState(h);
    } else if (frame?.key === 'send_chat_message' && v?.hub_key === h.key && typeof v.text === 'string' && v.text.trim()) {
      this.send(h, { key: 'hub_message', value: { ID: h.nextId++, user_name: member.username, text: v.text } });
    }
  }

  leave(h, member, ws) {
    member.conns.delete(ws);
    if (member.conns.size) return;
    h.members = h.members.filter((m) => m !== member);
    if (h.owner === member.username) h.owner = h.members[0]?.username;
    if (h.members.length) this.sendState(h);
    else this.hubs.delete(h.key);
  }

  sendState(h) {
    this.send(h, { key: 'hub_info', value: this.state(h.key) });
  }

  send(h, frame) {
    const text = JSON.stringify(frame);
    for (const m of h.members) for (const ws of m.conns) ws.send(text);
  }

  /** Ends every connection of a hub with a Close frame, as a hub going away does. */
  closeAll(key, code = 1001, reason = 'going away') {
    const h = this.hubs.get(key);
    for (const m of h?.members ?? []) for (const ws of m.conns) ws.close(code, reason);
  }
}

export function hubSockets(service, router) {
  return router.get('/ws3/connect', (r) => {
    const verdict = service.auth.check(r.headers);
    if (!verdict.user) return { status: verdict.status };
    const subs = r.query.get('subs') ?? '';
    if (!subs.startsWith('hub_') || subs.length === 4) return { status: 400 };
    return { accept: (ws) => service.hubs.accept(subs.slice(4), verdict.user.username, ws) };
  });
}
