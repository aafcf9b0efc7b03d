// The client's connection as the service sees it.
import { reply } from '../server.mjs';

export function infoRoutes(service, router) {
  return router.get('/i', (r) =>
    reply.json({ ip: r.req.socket.remoteAddress?.replace(/^::ffff:/, '') ?? '127.0.0.1', country: 'RU', city: 'Москва', ...service.connectionInfo }),
  );
}
