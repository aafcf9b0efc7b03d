// Sign-in, token renewal and the signed-in user.
import { publicUser } from '../data.mjs';
import { reply } from '../server.mjs';

// Wraps a handler that needs a signed-in user (r.user).
export function signedIn(service, handler) {
  return (r) => {
    const verdict = service.auth.check(r.headers);
    if (!verdict.user) return reply.error(verdict.status, verdict.status === 403 ? 'forbidden' : 'unauthorized');
    return handler({ ...r, user: verdict.user });
  };
}

export function authRoutes(service, router) {
  // Made once the listeners are up, after these routes.
  const auth = () => service.auth;
  const tokens = (pair) => (pair ? reply.json(pair) : reply.error(401, 'invalid credentials'));
  return router
    .post('/app2/auth/login', (r) => tokens(auth().login(r.json?.username, r.json?.password)))
    .post('/app2/auth/email/send', (r) => {
      const email = r.json?.email;
      if (typeof email !== 'string' || !email.includes('@')) return reply.error(400, 'invalid email');
      auth().sendCode(email, r.json?.redirect);
      return reply.json({ sent: true });
    })
    .post('/app2/auth/email/login', (r) => tokens(typeof r.json?.code === 'string' ? auth().loginWithCode(r.json.code) : null))
    .post('/users/auth/refresh', (r) => tokens(auth().renew(r.json?.refreshToken)))
    .post('/users/auth/access', (r) => tokens(auth().accessFor(r.json?.refreshToken)))
    .get('/users/me', signedIn(service, (r) => reply.json({ ...publicUser(r.user), email: r.user.email })));
}
