// Token issue and bearer checks. Tokens are random texts kept in memory; a token
// names its user by id, so signing in twice gives two working pairs.
import { randomBytes, randomInt } from 'node:crypto';

export class Auth {
  constructor(users) {
    this.users = users;
    this.access = new Map(); // token -> user id
    this.refresh = new Map(); // token -> user id
    this.mail = []; // { email, redirect, code, used }
  }

  userByName(name) {
    return this.users.find((u) => u.username === name);
  }

  issue(user) {
    const accessToken = `acc_${randomBytes(18).toString('base64url')}`;
    const refreshToken = `ref_${randomBytes(18).toString('base64url')}`;
    this.access.set(accessToken, user.id);
    this.refresh.set(refreshToken, user.id);
    return { accessToken, refreshToken };
  }

  // For tests: a pair for a user of the table.
  tokensFor(username) {
    const user = this.userByName(username);
    if (!user) throw new Error(`no such user: ${username}`);
    return this.issue(user);
  }

  login(username, password) {
    const user = this.userByName(username);
    return user && user.password === password ? this.issue(user) : null;
  }

  sendCode(email, redirect) {
    const user = this.users.find((u) => u.email === email);
    const code = String(randomInt(100000, 1000000));
    this.mail.push({ email, redirect, code, used: false, known: Boolean(user) });
    return code;
  }

  loginWithCode(code) {
    const mail = this.mail.find((m) => !m.used && m.code === code);
    const user = mail && this.users.find((u) => u.email === mail.email);
    if (!user) return null;
    mail.used = true;
    return this.issue(user);
  }

  // A renewal rotates the refresh token: the old one stops working.
  renew(refreshToken) {
    const id = this.refresh.get(refreshToken);
    if (!id) return null;
    this.refresh.delete(refreshToken);
    return this.issue(this.users.find((u) => u.id === id));
  }

  accessFor(refreshToken) {
    const id = this.refresh.get(refreshToken);
    if (!id) return null;
    const accessToken = `acc_${randomBytes(18).toString('base64url')}`;
    this.access.set(accessToken, id);
    return { accessToken };
  }

  revokeAccess(token) {
    this.access.delete(token);
  }

  // { user } for a good bearer token, else { status } (401 unknown, 403 blocked).
  check(headers) {
    const m = /^Bearer (.+)$/.exec(headers.authorization ?? '');
    const id = m && this.access.get(m[1]);
    const user = id && this.users.find((u) => u.id === id);
    if (!user) return { status: 401 };
    if (user.blocked) return { status: 403 };
    return { user };
  }
}
