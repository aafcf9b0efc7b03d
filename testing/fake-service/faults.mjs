// Fault switches per host and route: answer a status, drop the connection, or hold
// the answer back for a while. A switch can be limited to its first `times` hits.
import { matchPattern } from './router.mjs';

let nextId = 1;

export class Faults {
  constructor() {
    this.rules = [];
  }

  // rule: { host, path, method?, status?, body?, drop?, delayMs?, times? }
  // path is a raw path or a pattern with ":name" and "*" segments.
  add(rule) {
    if (!rule || typeof rule.path !== 'string' || !rule.host) throw new Error('a fault needs host and path');
    if (rule.status === undefined && !rule.drop && !rule.delayMs) throw new Error('a fault needs status, drop or delayMs');
    const stored = { id: nextId++, hits: 0, ...rule, method: rule.method?.toUpperCase() };
    this.rules.push(stored);
    return stored;
  }

  remove(id) {
    this.rules = this.rules.filter((r) => r.id !== id);
  }

  clear(host) {
    this.rules = host ? this.rules.filter((r) => r.host !== host) : [];
  }

  // The newest switch that applies to this request, counted as hit; undefined when none.
  take(host, method, rawPath) {
    const rule = this.rules.findLast(
      (r) =>
        r.host === host &&
        (!r.method || r.method === method) &&
        (r.path === rawPath || matchPattern(r.path, rawPath) !== null),
    );
    if (!rule) return undefined;
    rule.hits++;
    if (rule.times !== undefined && rule.hits >= rule.times) this.remove(rule.id);
    return rule;
  }

  list(host) {
    return host ? this.rules.filter((r) => r.host === host) : [...this.rules];
  }
}
