'use strict';
// The one demo account, the failed-attempt limiter and the e-mailed codes.

const crypto = require('node:crypto');

const DEMO_ACCOUNT = Object.freeze({
  email: 'demo@lumivane.example',
  password: 'lumivane-demo',
  name: 'Demo User',
  isSubscribed: true,
});

function findAccount(email) {
  return typeof email === 'string' && email.trim().toLowerCase() === DEMO_ACCOUNT.email ? DEMO_ACCOUNT : null;
}

// Counts attempts per key within a sliding window; once `max` are counted the
// key is refused until the oldest attempt leaves the window.
class AttemptLimiter {
  constructor({ max = 5, windowMs = 60_000 } = {}) {
    this.max = max;
    this.windowMs = windowMs;
    this.attempts = new Map();
  }

  recent(key) {
    const cutoff = Date.now() - this.windowMs;
    const times = (this.attempts.get(key) || []).filter((t) => t > cutoff);
    this.attempts.set(key, times);
    return times;
  }

  // Seconds until the key may try again, or 0 when it may now.
  retryAfter(key) {
    const times = this.recent(key);
    if (times.length < this.max) return 0;
    return Math.max(1, Math.ceil((times[0] + this.windowMs - Date.now()) / 1000));
  }

  hit(key) {
    this.recent(key).push(Date.now());
  }

  clear(key) {
    this.attempts.delete(key);
  }
}

const CODE_LIFETIME_MS = 10 * 60 * 1000;

// One live code per address; a code works once and only before it expires.
class CodeBook {
  constructor() {
    this.codes = new Map();
    this.last = null;
  }

  issue(email) {
    const code = String(crypto.randomInt(0, 1_000_000)).padStart(6, '0');
    const key = email.trim().toLowerCase();
    this.codes.set(key, { code, expiresAt: Date.now() + CODE_LIFETIME_MS });
    this.last = { email: key, code };
    return code;
  }

  redeem(email, code) {
    const key = typeof email === 'string' ? email.trim().toLowerCase() : '';
    const entry = this.codes.get(key);
    if (!entry || entry.expiresAt <= Date.now() || typeof code !== 'string') return false;
    const a = Buffer.from(code);
    const b = Buffer.from(entry.code);
    if (a.length !== b.length || !crypto.timingSafeEqual(a, b)) return false;
    this.codes.delete(key);
    return true;
  }
}

module.exports = { DEMO_ACCOUNT, findAccount, AttemptLimiter, CodeBook };
