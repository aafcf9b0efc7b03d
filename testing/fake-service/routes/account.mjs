// The signed-in user's account: the password change. The new password takes effect for
// the next password sign-in; tokens already issued keep working.
import { reply } from '../server.mjs';
import { signedIn } from './auth.mjs';

// The service's own rule, the same the client checks before sending.
const MIN_LENGTH = 8;

export function accountRoutes(service, router) {
  return router.post(
    '/app2/users/update/password',
    signedIn(service, (r) => {
      const password = r.json?.password;
      if (typeof password !== 'string') return reply.error(400, 'password required');
      if (password.length < MIN_LENGTH) return reply.error(400, 'password too short');
      if (/\s/.test(password)) return reply.error(400, 'password contains spaces');
      r.user.password = password;
      return reply.json({ updated: true });
    }),
  );
}
