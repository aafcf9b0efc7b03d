// The product's web site and the short-link site, as far as the client opens them in
// the browser: each page leads back into the application through an mrvl:// link.
import { reply } from '../server.mjs';

const page = (title, body) =>
  reply.body(
    `<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`,
    'text/html; charset=utf-8',
  );

export function productSiteRoutes(service, router) {
  return router
    .get('/', () => page('MorVale', '<h1>MorVale</h1>'))
    // Browser sign-in: signs in as the demo user (or ?user=) and hands the tokens back.
    .get('/auth/goapp', (r) => {
      const username = r.query.get('user') ?? 'demo';
      let pair;
      try {
        pair = service.auth.tokensFor(username);
      } catch {
        return reply.error(404, 'no such user');
      }
      const link = `mrvl://auth?access=${encodeURIComponent(pair.accessToken)}&refresh=${encodeURIComponent(pair.refreshToken)}`;
      return page('Вход', `<p>Вы вошли как ${username}.</p><p><a id="open-app" href="${link}">Вернуться в приложение</a></p>`);
    })
    .get('/auth/email', () => page('Вход по почте', '<p>Введите код из письма в приложении.</p>'));
}

export function shortLinkRoutes(service, router) {
  return router
    .get('/anime/:id', (r) => page('Аниме', `<a href="mrvl://anime?id=${encodeURIComponent(r.params.id)}">Открыть в приложении</a>`))
    .get('/watch_together/:id', (r) =>
      page('Совместный просмотр', `<a href="mrvl://watch_together?id=${encodeURIComponent(r.params.id)}&hub=${encodeURIComponent(r.query.get('hub') ?? '')}">Открыть в приложении</a>`),
    );
}

export { updateRoutes } from './updates.mjs';
