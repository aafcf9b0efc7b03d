// The local stand-in for everything the client talks to: the three API hosts, the
// media host, the image proxy, the font service, the product and short-link sites and
// the update server, each on its own loopback port. Tests start it in-process with
// start(); `node testing/fake-service/main.mjs` runs it on the local profile's ports.
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { Auth } from './auth.mjs';
import { buildData } from './data.mjs';
import { Faults } from './faults.mjs';
import { buildImages } from './images.mjs';
import { RequestLog } from './log.mjs';
import { Router } from './router.mjs';
import { accountRoutes } from './routes/account.mjs';
import { authRoutes } from './routes/auth.mjs';
import { catalogueRoutes } from './routes/catalogue.mjs';
import { downloadRoutes } from './routes/downloads.mjs';
import { foldersRoutes } from './routes/folders.mjs';
import { savesRoutes } from './routes/saves.mjs';
import { socialRoutes, userMediaRoutes } from './routes/social.mjs';
import { withCatalogueExtras } from './catalogue-data.mjs';
import { EventsSocket, eventsSockets } from './routes/events.mjs';
import { fontRoutes } from './routes/fonts.mjs';
import { Hubs, hubSockets } from './routes/hub.mjs';
import { infoRoutes } from './routes/info.mjs';
import { playerRoutes } from './routes/player.mjs';
import { imageProxyRoutes, mediaRoutes } from './routes/media.mjs';
import { productSiteRoutes, shortLinkRoutes, updateRoutes } from './routes/sites.mjs';
import { holdPort, holdProfileLock } from './profileLock.mjs';
import { listen } from './server.mjs';

const settingsPath = fileURLToPath(new URL('../../config/settings.json', import.meta.url));

const portOf = (origin) => Number(new URL(origin.includes('://') ? origin : `http://${origin}`).port);

// The ports of the local settings profile, which the local build of the client uses.
export function defaultPorts() {
  const local = JSON.parse(readFileSync(settingsPath, 'utf8')).local;
  return {
    main: portOf(local.apiHosts.main),
    reserve: portOf(local.apiHosts.reserve),
    mirror: portOf(local.apiHosts.mirror),
    media: portOf(local.mediaHost),
    imageProxy: portOf(local.imageProxy),
    fonts: portOf(local.fontService),
    productSite: portOf(local.productSite),
    shortLink: portOf(local.shortLinkSite),
    update: portOf(local.updateServer),
  };
}

/** Waits until this process holds the local profile's ports (see profileLock.mjs). */
export async function holdLocalProfile() {
  const { main } = defaultPorts();
  await holdProfileLock(`/tmp/morvale-local-profile-${main}.lock`);
  // Checkouts from before the lock file marked the profile as theirs with a listener on
  // the port below the API host's; wait for theirs to end and keep the mark up.
  await holdPort(main - 1);
}

export const API_HOSTS = ['main', 'reserve', 'mirror'];

// Routes of each host. The three API hosts answer alike; only the main one has the
// sockets. Later areas add their routes here.
function hostRoutes(service, name) {
  const router = new Router();
  const sockets = new Router();
  if (API_HOSTS.includes(name)) {
    authRoutes(service, router);
    accountRoutes(service, router);
    catalogueRoutes(service, router);
    savesRoutes(service, router);
    foldersRoutes(service, router);
    infoRoutes(service, router);
    playerRoutes(service, router);
    socialRoutes(service, router);
    if (name === 'main') {
      eventsSockets(service, sockets);
      hubSockets(service, sockets);
    }
  } else if (name === 'media') {
    mediaRoutes(service, router);
    downloadRoutes(service, router);
    userMediaRoutes(service, router);
  }
  else if (name === 'imageProxy') imageProxyRoutes(service, router);
  else if (name === 'fonts') fontRoutes(service, router);
  else if (name === 'productSite') productSiteRoutes(service, router);
  else if (name === 'shortLink') shortLinkRoutes(service, router);
  else if (name === 'update') updateRoutes(service, router);
  return { router, sockets };
}

// The hosts the client opens with https (their settings name no scheme).
export const TLS_HOSTS = ['productSite', 'shortLink'];

// Every host on a free port, so any number of runs share a machine; with profile set, on
// the local profile's ports (for the local build of the client, whose hosts are fixed
// when it is built), once this process holds the profile's lock. ports: single ports
// by defaultPorts()'s names (0 a free one). tls ({ cert, key }): TLS_HOSTS speak https.
export async function start({ ports = {}, profile = false, tls } = {}) {
  const fixed = defaultPorts();
  if (profile) await holdLocalProfile();
  const wanted = { ...(profile ? fixed : Object.fromEntries(Object.keys(fixed).map((k) => [k, 0]))), ...ports };
  const service = {
    run: randomUUID(),
    log: new RequestLog(),
    faults: new Faults(),
    events: new EventsSocket(),
    hubs: new Hubs(),
    connectionInfo: {},
    urls: {},
    hosts: {},
  };
  const listeners = [];
  try {
    for (const [name, port] of Object.entries(wanted)) {
      const { router, sockets } = hostRoutes(service, name);
      const l = await listen(service, { name, port, router, sockets, tls: TLS_HOSTS.includes(name) ? tls : undefined });
      listeners.push(l);
      service.hosts[name] = l;
      service.urls[name] = l.url;
    }
  } catch (e) {
    await Promise.all(listeners.map((l) => l.close()));
    // Under the lock, a taken profile port belongs to a program that does not take it.
    if (profile && e.code === 'EADDRINUSE') {
      throw new Error(`port ${e.port} of the local profile is used by another program (not a run holding the profile's lock): stop it and try again`);
    }
    throw e;
  }
  service.data = withCatalogueExtras(buildData(service.urls), service.urls);
  service.images = buildImages(service.data);
  service.auth = new Auth(service.data.users);
  service.close = () => Promise.all(listeners.map((l) => l.close()));
  return service;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const service = await start({ profile: true });
  for (const [name, url] of Object.entries(service.urls)) console.log(`${name.padEnd(12)} ${url}`);
  console.log('demo sign-in: demo / demo12345');
  const stop = () => service.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
