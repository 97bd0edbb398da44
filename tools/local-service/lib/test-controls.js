'use strict';
// What the tests use to look behind the stand-in: the record of raw requests,
// the last e-mailed code and scripted replies for the next request to a path.

const crypto = require('node:crypto');
const { send, sendJson } = require('./http-util');

const RECORD_LIMIT = 5000;
const BODY_TEXT_LIMIT = 64 * 1024;

class RequestLog {
  constructor() {
    this.entries = [];
    this.seq = 0;
  }

  // Taken as the request arrives, so the order is the order of arrival; the
  // body is filled in once it has been read.
  start(originName, req) {
    const headers = [];
    for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
    const entry = {
      seq: ++this.seq, origin: originName, method: req.method, url: req.url,
      httpVersion: req.httpVersion, headers, bodySize: null, body: null,
    };
    this.entries.push(entry);
    if (this.entries.length > RECORD_LIMIT) this.entries.shift();
    return entry;
  }

  static finish(entry, { size, body }) {
    entry.bodySize = size;
    if (!body || body.length > BODY_TEXT_LIMIT) return;
    const text = body.toString('utf8');
    if (Buffer.from(text, 'utf8').equals(body)) entry.body = text;
  }
}

// Scripted replies, taken first come first served by the next requests that
// match them. Redirect chains live on under /__test/hop/ until their last hop.
class ReplyScripts {
  constructor() {
    this.scripts = [];
    this.chains = new Map();
  }

  add(plan) {
    const script = { id: crypto.randomUUID(), times: 1, redirects: 0, redirectStatus: 302, delayMs: 0, drop: false, ...plan };
    this.scripts.push(script);
    return script;
  }

  take(originName, method, path) {
    const index = this.scripts.findIndex((s) => s.path === path
      && (!s.method || s.method.toUpperCase() === method)
      && (!s.origin || s.origin === originName));
    if (index < 0) return null;
    const script = this.scripts[index];
    if (--script.times <= 0) this.scripts.splice(index, 1);
    return script;
  }

  clear() {
    this.scripts = [];
    this.chains.clear();
  }
}

function validScript(plan) {
  if (!plan || typeof plan !== 'object' || typeof plan.path !== 'string' || !plan.path.startsWith('/')) {
    return 'a reply needs "path", starting with "/"';
  }
  const numbers = ['status', 'times', 'redirects', 'redirectStatus', 'delayMs'];
  for (const key of numbers) {
    if (plan[key] !== undefined && !(Number.isInteger(plan[key]) && plan[key] >= 0)) return `"${key}" must be a whole number`;
  }
  if (plan.status !== undefined && (plan.status < 100 || plan.status > 599)) return '"status" must lie in 100..599';
  if (plan.headers !== undefined && typeof plan.headers !== 'object') return '"headers" must be an object or a list of pairs';
  return null;
}

// Raw header list for writeHead: keeps the order and repeated names given.
function flatHeaders(headers) {
  const pairs = Array.isArray(headers) ? headers : Object.entries(headers || {});
  return pairs.flatMap(([name, value]) => [String(name), String(value)]);
}

function sendScriptedFinal(res, script, corsHeaders) {
  let body = script.body ?? '';
  const defaults = { ...corsHeaders };
  if (script.json !== undefined) {
    body = JSON.stringify(script.json);
    defaults['Content-Type'] = 'application/json';
  }
  const payload = Buffer.from(body);
  const given = flatHeaders(script.headers);
  const givenNames = new Set(given.filter((_, i) => i % 2 === 0).map((n) => n.toLowerCase()));
  const fill = Object.entries({ ...defaults, 'Content-Length': String(payload.length) })
    .filter(([name]) => !givenNames.has(name.toLowerCase()))
    .flatMap(([name, value]) => [name, value]);
  res.writeHead(script.status ?? 200, [...given, ...fill]);
  res.end(payload);
}

function redirect(res, status, location) {
  send(res, status, { Location: location }, null);
}

// Applies a script to the request it was taken by.
async function playScript({ app, res, req, url, originUrl, corsHeaders }, script) {
  if (script.delayMs) await new Promise((resolve) => setTimeout(resolve, script.delayMs));
  if (script.drop) {
    req.socket.destroy();
    return;
  }
  if (script.redirects > 0) {
    const chainId = crypto.randomUUID();
    const target = url.pathname + url.search;
    app.scripts.chains.set(chainId, { script, target, corsHeaders });
    if (script.redirects === 1 && script.status === undefined) app.scripts.chains.delete(chainId);
    return redirect(res, script.redirectStatus, hopLocation(originUrl, chainId, 1, script, target));
  }
  sendScriptedFinal(res, script, corsHeaders);
}

// Where hop k of a chain of n redirects points: the next hop; for the last
// redirect, the final hop when the script gives a reply, else the path first asked.
function hopLocation(originUrl, chainId, k, script, target) {
  if (k < script.redirects) return `${originUrl}/__test/hop/${chainId}/${k}`;
  return script.status !== undefined ? `${originUrl}/__test/hop/${chainId}/${k}` : `${originUrl}${target}`;
}

function playHop({ app, res, originUrl }, [, chainId, kText]) {
  const chain = app.scripts.chains.get(chainId);
  const k = Number(kText);
  if (!chain) return sendJson(res, 404, { message: 'No such redirect chain.' });
  const { script, target } = chain;
  if (k >= script.redirects) {
    app.scripts.chains.delete(chainId);
    return sendScriptedFinal(res, script, chain.corsHeaders);
  }
  if (k + 1 === script.redirects && script.status === undefined) app.scripts.chains.delete(chainId);
  redirect(res, script.redirectStatus, hopLocation(originUrl, chainId, k + 1, script, target));
}

const CONTROL_PATH = /^\/__test\//;
const HOP_PATH = /^\/__test\/hop\/([0-9a-f-]{36})\/(\d+)$/;

// Pages in a browser could reach the controls too; refusing every request
// that names an Origin, and every POST that is not JSON, keeps them to tools.
function controlRefusal(req) {
  if (req.headers.origin !== undefined) return 'test controls take no requests from web pages';
  if (req.method === 'POST' && !/^application\/json\b/.test(req.headers['content-type'] || '')) return 'send JSON';
  return null;
}

function handleControl({ app, req, res, url, body }) {
  const refusal = controlRefusal(req);
  if (refusal) return sendJson(res, 403, { message: refusal });
  const route = `${req.method} ${url.pathname}`;
  if (route === 'GET /__test/requests') {
    const origin = url.searchParams.get('origin');
    return sendJson(res, 200, { requests: app.requestLog.entries.filter((e) => !origin || e.origin === origin) });
  }
  if (route === 'DELETE /__test/requests') {
    app.requestLog.entries = [];
    return send(res, 204, {}, null);
  }
  if (route === 'GET /__test/last-code') {
    return app.codes.last ? sendJson(res, 200, app.codes.last) : sendJson(res, 404, { message: 'No code was sent.' });
  }
  if (route === 'POST /__test/replies') {
    let plan;
    try {
      plan = JSON.parse(body.toString('utf8'));
    } catch {
      return sendJson(res, 400, { message: 'the body is not JSON' });
    }
    const problem = validScript(plan);
    if (problem) return sendJson(res, 400, { message: problem });
    return sendJson(res, 201, { id: app.scripts.add(plan).id });
  }
  if (route === 'DELETE /__test/replies') {
    app.scripts.clear();
    return send(res, 204, {}, null);
  }
  sendJson(res, 404, { message: 'Unknown test control.' });
}

module.exports = { RequestLog, ReplyScripts, playScript, playHop, handleControl, CONTROL_PATH, HOP_PATH };
