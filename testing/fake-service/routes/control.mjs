// /__fake/* on every host: the same controls the in-process handle gives, for tests
// that run the service in another process.
import { Router } from '../router.mjs';

const ok = (value, status = 200) => ({ status, json: value });

export function controlRoutes(service, hostName) {
  return new Router()
    // Which service answers: a run checks the ports it listens on are its own.
    .get('/__fake/ping', () => ok({ host: hostName, run: service.run }))
    .get('/__fake/log', (r) =>
      ok(service.log.find({ host: r.query.get('host') ?? undefined, method: r.query.get('method') ?? undefined, path: r.query.get('path') ?? undefined })),
    )
    .delete('/__fake/log', () => (service.log.clear(), ok({ cleared: true })))
    .get('/__fake/faults', (r) => ok(service.faults.list(r.query.get('host') ?? hostName)))
    .post('/__fake/faults', (r) => {
      try {
        return ok(service.faults.add({ host: hostName, ...(r.json ?? {}) }), 201);
      } catch (e) {
        return ok({ error: e.message }, 400);
      }
    })
    .delete('/__fake/faults', (r) => (service.faults.clear(r.query.get('all') ? undefined : hostName), ok({ cleared: true })))
    .delete('/__fake/faults/:id', (r) => (service.faults.remove(Number(r.params.id)), ok({ removed: Number(r.params.id) })))
    .post('/__fake/tokens', (r) => {
      try {
        return ok(service.auth.tokensFor(r.json?.username));
      } catch (e) {
        return ok({ error: e.message }, 404);
      }
    })
    .get('/__fake/mail', () => ok(service.auth.mail))
    .get('/__fake/events', () => ok({ connections: service.events.connections.length, received: service.events.received }))
    .post('/__fake/events/send', (r) => ok({ sent: service.events.broadcast(r.text) }))
    .post('/__fake/events/drop', () => ok({ dropped: service.events.dropAll() }))
    .get('/__fake/update', () => (service.updates ? ok(service.updates.summary()) : ok({ error: 'no update server' }, 404)))
    .post('/__fake/update', (r) => {
      try {
        const { packageBase64, ...release } = r.json ?? {};
        if (packageBase64 !== undefined) release.package = Buffer.from(packageBase64, 'base64');
        return ok(service.updates.publish(release), 201);
      } catch (e) {
        return ok({ error: e.message }, 400);
      }
    })
    .delete('/__fake/update', () => (service.updates?.clear(), ok({ cleared: true })));
}
