// One loopback listener per host. Every request: CORS, the request log, the fault
// switches, then the host's routes. /__fake/* are the control endpoints for tests in
// another process; they are neither logged nor faulted.
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { WebSocketServer } from 'ws';

import { controlRoutes } from './routes/control.mjs';

const ALLOW_HEADERS = 'Authorization, MorVale-From, Content-Type';
const ALLOW_METHODS = 'GET, POST, PUT, DELETE';

export const reply = {
  json: (value, status = 200, headers = {}) => ({ status, json: value, headers }),
  error: (status, message) => ({ status, json: { error: message, status } }),
  body: (body, type, status = 200, headers = {}) => ({ status, body, type, headers }),
};

// Pages run at app://localhost in the shell and on a loopback port in browser tests:
// the answer names whichever origin asked.
function cors(req, res) {
  res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
  res.setHeader('Vary', 'Origin');
  res.setHeader('Access-Control-Allow-Headers', ALLOW_HEADERS);
  res.setHeader('Access-Control-Allow-Methods', ALLOW_METHODS);
  res.setHeader('Access-Control-Max-Age', '600');
}

function send(res, answer) {
  if (!answer || res.headersSent || res.destroyed) return;
  const headers = { ...(answer.headers ?? {}) };
  let body = answer.body ?? '';
  if ('json' in answer) {
    body = JSON.stringify(answer.json);
    headers['Content-Type'] = 'application/json; charset=utf-8';
  } else if (answer.type) {
    headers['Content-Type'] = answer.type;
  }
  res.writeHead(answer.status ?? 200, headers);
  res.end(body);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function splitUrl(url) {
  const q = url.indexOf('?');
  return q < 0 ? { rawPath: url, rawQuery: '' } : { rawPath: url.slice(0, q), rawQuery: url.slice(q + 1) };
}

// A request as handlers see it. json is the parsed body, or undefined.
function requestRecord(host, req, body) {
  const { rawPath, rawQuery } = splitUrl(req.url);
  let json;
  const text = body.toString('utf8');
  if (text && /json/.test(req.headers['content-type'] ?? '')) {
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
  }
  return {
    host,
    req,
    method: req.method,
    rawPath,
    rawQuery,
    query: new URLSearchParams(rawQuery),
    headers: req.headers,
    body,
    text,
    json,
  };
}

// Applies a fault: true when the request has been answered (or dropped) by it.
async function applyFault(fault, socketOrRes) {
  if (!fault) return false;
  if (fault.delayMs) await sleep(fault.delayMs);
  if (fault.drop) {
    (socketOrRes.socket ?? socketOrRes).destroy();
    return true;
  }
  if (fault.status !== undefined) {
    if (socketOrRes.writeHead) {
      send(socketOrRes, { status: fault.status, json: 'body' in fault ? fault.body : { error: 'fault', status: fault.status } });
    } else {
      socketOrRes.end(`HTTP/1.1 ${fault.status} Fault\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
    }
    return true;
  }
  return false;
}

// host: { name, port, router, sockets? (a Router of upgrade handlers), tls? ({ cert, key }: https) }
export async function listen(service, host) {
  const control = controlRoutes(service, host.name);
  const wss = new WebSocketServer({ noServer: true });

  const make = host.tls ? (handler) => createTlsServer(host.tls, handler) : createServer;
  const server = make(async (req, res) => {
    cors(req, res);
    try {
      const body = await readBody(req);
      const r = requestRecord(host.name, req, body);
      if (r.rawPath.startsWith('/__fake/')) {
        if (req.method === 'OPTIONS') return send(res, { status: 204 });
        const m = control.match(req.method, r.rawPath);
        return send(res, m?.handler ? await m.handler({ ...r, params: m.params }) : reply.error(404, 'no such control'));
      }
      service.log.add({ host: host.name, method: req.method, path: r.rawPath, query: r.rawQuery, url: req.url, headers: { ...req.headers }, body: r.text });
      if (req.method === 'OPTIONS') return send(res, { status: 204 });
      if (await applyFault(service.faults.take(host.name, req.method, r.rawPath), res)) return;
      const m = host.router.match(req.method, r.rawPath);
      if (!m) return send(res, reply.error(404, 'not found'));
      if (m.methodNotAllowed) return send(res, reply.error(405, 'method not allowed'));
      send(res, await m.handler({ ...r, params: m.params, rawParams: m.raw }));
    } catch (e) {
      send(res, reply.error(500, String(e?.message ?? e)));
    }
  });

  server.on('upgrade', async (req, socket, head) => {
    const r = requestRecord(host.name, req, Buffer.alloc(0));
    service.log.add({ host: host.name, method: req.method, path: r.rawPath, query: r.rawQuery, url: req.url, headers: { ...req.headers }, body: '', upgrade: true });
    socket.on('error', () => {});
    if (await applyFault(service.faults.take(host.name, req.method, r.rawPath), socket)) return;
    const m = host.sockets?.match('GET', r.rawPath);
    if (!m?.handler) return socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    // The handler refuses with a status, or takes the socket once upgraded.
    const verdict = await m.handler({ ...r, params: m.params });
    if (verdict?.status) return socket.end(`HTTP/1.1 ${verdict.status} Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
    wss.handleUpgrade(req, socket, head, (ws) => verdict.accept(ws));
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(host.port, '127.0.0.1', resolve);
  });
  const port = server.address().port;
  return {
    name: host.name,
    port,
    url: `${host.tls ? 'https' : 'http'}://127.0.0.1:${port}`,
    server,
    close: () =>
      new Promise((resolve) => {
        for (const c of wss.clients) c.terminate();
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}
