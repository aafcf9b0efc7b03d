// The events socket: signed-in clients report viewing progress on it. Frames are kept
// for tests; tests can also push frames to every client or drop every connection.
export class EventsSocket {
  constructor() {
    this.connections = []; // { username, ws }
    this.received = []; // { username, text } in arrival order
    this.closed = []; // { username, code, reason } of every connection that ended
    this.watchers = []; // called with each received frame, e.g. to keep presence
  }

  accept(username, ws) {
    const conn = { username, ws };
    this.connections.push(conn);
    ws.on('message', (data, isBinary) => {
      const frame = isBinary ? { username, binary: [...data] } : { username, text: data.toString('utf8') };
      this.received.push(frame);
      for (const watch of this.watchers) watch(frame);
    });
    ws.on('close', (code, reason) => {
      this.closed.push({ username, code, reason: reason.toString('utf8') });
      this.connections = this.connections.filter((c) => c !== conn);
    });
  }

  broadcast(text) {
    for (const c of this.connections) c.ws.send(text);
    return this.connections.length;
  }

  // Ends every connection with a Close frame, as a server going away does.
  closeAll(code = 1001, reason = 'going away') {
    const n = this.connections.length;
    for (const c of this.connections) c.ws.close(code, reason);
    return n;
  }

  dropAll() {
    const n = this.connections.length;
    for (const c of this.connections) c.ws.terminate();
    return n;
  }
}

export function eventsSockets(service, router) {
  return router.get('/events/ws/connect', (r) => {
    const verdict = service.auth.check(r.headers);
    if (!verdict.user) return { status: verdict.status };
    return { accept: (ws) => service.events.accept(verdict.user.username, ws) };
  });
}
