// Every request the fake service sees, in arrival order, so tests can check what the
// client sent: method, raw path and query exactly as on the wire, headers and body.
export class RequestLog {
  // A long demo run keeps only the newest entries.
  constructor(limit = 20000) {
    this.entries = [];
    this.limit = limit;
    this.seq = 0;
  }

  add(entry) {
    this.entries.push({ seq: ++this.seq, time: Date.now(), ...entry });
    if (this.entries.length > this.limit) this.entries.shift();
  }

  // filter: { host, method, path } — path matches the raw path exactly, or by RegExp.
  find(filter = {}) {
    return this.entries.filter(
      (e) =>
        (!filter.host || e.host === filter.host) &&
        (!filter.method || e.method === filter.method.toUpperCase()) &&
        (!filter.path || (filter.path instanceof RegExp ? filter.path.test(e.path) : e.path === filter.path)),
    );
  }

  clear() {
    this.entries.length = 0;
  }
}
