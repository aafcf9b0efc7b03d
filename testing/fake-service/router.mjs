// Routes on the raw request path: split at "/" before any decoding, so an encoded
// "%2F" inside a segment stays one segment. Handlers get the raw and decoded values.

function split(rawPath) {
  return rawPath.split('/').filter((s, i, all) => !(s === '' && (i === 0 || i === all.length - 1)));
}

// "/anime/:id" against "/anime/12" gives { id: "12" } (raw); "*" takes the rest.
export function matchPattern(pattern, rawPath) {
  const want = split(pattern);
  const got = split(rawPath);
  const params = {};
  for (let i = 0; i < want.length; i++) {
    if (want[i] === '*') {
      params['*'] = got.slice(i).join('/');
      return params;
    }
    if (i >= got.length) return null;
    if (want[i].startsWith(':')) params[want[i].slice(1)] = got[i];
    else if (want[i] !== got[i]) return null;
  }
  return want.length === got.length ? params : null;
}

export function decodeSegment(raw) {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

export class Router {
  constructor() {
    this.routes = [];
  }

  add(method, pattern, handler) {
    this.routes.push({ method: method.toUpperCase(), pattern, handler });
    return this;
  }
  get(p, h) { return this.add('GET', p, h); }
  post(p, h) { return this.add('POST', p, h); }
  put(p, h) { return this.add('PUT', p, h); }
  delete(p, h) { return this.add('DELETE', p, h); }

  // { handler, params, raw } or, when only the method differs, { methodNotAllowed }.
  match(method, rawPath) {
    if (method === 'HEAD') method = 'GET';
    let other = false;
    for (const r of this.routes) {
      const raw = matchPattern(r.pattern, rawPath);
      if (raw === null) continue;
      if (r.method !== method) {
        other = true;
        continue;
      }
      const params = Object.fromEntries(Object.entries(raw).map(([k, v]) => [k, decodeSegment(v)]));
      return { handler: r.handler, params, raw, pattern: r.pattern };
    }
    return other ? { methodNotAllowed: true } : null;
  }
}
