'use strict';
// Starts the two origins of the stand-in on 127.0.0.1: the service origin
// (account, documents, site pages, test controls) and the editor origin
// (the editor page). Both record every request they receive.

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { readBody, sendJson, sendHtml } = require('./http-util');
const { SessionStore } = require('./sessions');
const { DocumentStore } = require('./document-store');
const { DEMO_ACCOUNT, AttemptLimiter, CodeBook } = require('./accounts');
const { RequestLog, ReplyScripts, playScript, playHop, handleControl, CONTROL_PATH, HOP_PATH } = require('./test-controls');
const { ensureSampleDocument } = require('./sample-document');
const authRoutes = require('./auth-routes');
const documentRoutes = require('./document-routes');
const siteRoutes = require('./site-routes');
const staticRoutes = require('./static-routes');
const pages = require('./pages');

const DEFAULT_UPLOAD_LIMIT = 64 * 1024 * 1024;

const editorRoutes = [
  { method: 'GET', path: /^\/$/, handler: ({ res }) => sendHtml(res, 200, pages.editorIndexPage()) },
  {
    method: 'GET',
    path: /^\/en\/([0-9a-fA-F-]{36})$/,
    handler: ({ app, res }, [, uuid]) => sendHtml(res, 200, pages.documentPage({ mode: 'editor', uuid, serviceOrigin: app.baseOrigin })),
  },
  ...staticRoutes.routes,
];

const baseRoutes = [...authRoutes.routes, ...documentRoutes.routes, ...siteRoutes.routes, ...staticRoutes.routes];

function findRoute(routes, method, pathname) {
  const wanted = method === 'HEAD' ? 'GET' : method;
  let pathMatched = false;
  for (const route of routes) {
    const match = route.path.exec(pathname);
    if (!match) continue;
    if (route.method === wanted) return { route, match };
    pathMatched = true;
  }
  return { pathMatched };
}

// No route: the service shows any other page of its site, the editor has nothing.
function answerUnrouted(ctx, pathMatched) {
  const { req, res, url, originName } = ctx;
  if (pathMatched) return sendJson(res, 405, { message: 'Method not allowed.' });
  const isPage = (req.method === 'GET' || req.method === 'HEAD') && !/^\/(api|assets|vendor|__test)\//.test(url.pathname);
  if (originName === 'base' && isPage) return siteRoutes.sitePage(ctx);
  sendJson(res, 404, { message: 'Not found.' });
}

function refuseTooLarge(res, app, headers) {
  sendJson(res, 413, { message: `The request may not be greater than ${Math.floor(app.uploadLimit / 1024)} kilobytes.` }, headers);
}

async function route(ctx, routes) {
  const { app, req, url, originName } = ctx;
  if (originName === 'base' && CONTROL_PATH.test(url.pathname) && !HOP_PATH.test(url.pathname)) return handleControl(ctx);
  const hop = HOP_PATH.exec(url.pathname);
  if (hop) return playHop(ctx, hop);
  const script = app.scripts.take(originName, req.method, url.pathname);
  if (script) return playScript({ ...ctx, corsHeaders: documentRoutes.editorCorsHeaders(app, req) }, script);
  if (ctx.tooLarge) return refuseTooLarge(ctx.res, app, documentRoutes.editorCorsHeaders(app, req));
  const found = findRoute(routes, req.method, url.pathname);
  if (found.route) return found.route.handler(ctx, found.match);
  answerUnrouted(ctx, found.pathMatched);
}

async function dispatch(originName, app, routes, req, res) {
  const originUrl = originName === 'base' ? app.baseOrigin : app.editorOrigin;
  try {
    const url = new URL(req.url, originUrl);
    const isControl = originName === 'base' && CONTROL_PATH.test(url.pathname) && !HOP_PATH.test(url.pathname);
    const entry = isControl ? null : app.requestLog.start(originName, req);
    const read = await readBody(req, app.uploadLimit);
    if (entry) RequestLog.finish(entry, read);
    await route({ app, req, res, url, originName, originUrl, body: read.body || Buffer.alloc(0), tooLarge: read.tooLarge }, routes);
  } catch (error) {
    app.log(`[error] ${req.method} ${req.url}: ${error.stack || error}`);
    if (!res.headersSent) sendJson(res, 500, { message: 'Server Error' });
    else res.destroy();
  }
}

function attach(server, originName, app, routes) {
  server.on('request', (req, res) => dispatch(originName, app, routes, req, res));
  // A client that waits for "100 Continue" before a large body is told at
  // once when the body is over the limit, and never sends it.
  server.on('checkContinue', (req, res) => {
    if (Number(req.headers['content-length']) > app.uploadLimit) {
      const entry = app.requestLog.start(originName, req);
      RequestLog.finish(entry, { size: 0, body: null });
      res.shouldKeepAlive = false;
      return refuseTooLarge(res, app, { Connection: 'close' });
    }
    res.writeContinue();
    dispatch(originName, app, routes, req, res);
  });
}

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

function closeServer(server) {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

async function startLocalService({
  basePort = 0, editorPort = 0, dataDir = null, uploadLimit = DEFAULT_UPLOAD_LIMIT,
  seedSample = true, log = (line) => console.log(line),
} = {}) {
  const ownsData = !dataDir;
  const dir = dataDir ? path.resolve(dataDir) : fs.mkdtempSync(path.join(os.tmpdir(), 'lumivane-service-'));
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const app = {
    sessions: new SessionStore(path.join(dir, 'sessions.json')),
    documents: new DocumentStore(dir),
    codes: new CodeBook(),
    limiter: new AttemptLimiter(),
    handoffTokens: new Map(),
    requestLog: new RequestLog(),
    scripts: new ReplyScripts(),
    sitePage: siteRoutes.sitePage,
    uploadLimit,
    log,
    baseOrigin: null,
    editorOrigin: null,
  };
  const base = http.createServer();
  const editor = http.createServer();
  attach(base, 'base', app, baseRoutes);
  attach(editor, 'editor', app, editorRoutes);
  try {
    app.baseOrigin = `http://127.0.0.1:${await listen(base, basePort)}`;
    app.editorOrigin = `http://127.0.0.1:${await listen(editor, editorPort)}`;
  } catch (error) {
    await Promise.all([base, editor].filter((s) => s.listening).map(closeServer));
    if (ownsData) fs.rmSync(dir, { recursive: true, force: true });
    throw error;
  }
  const sampleDocument = seedSample ? await ensureSampleDocument(app.documents) : null;
  return {
    baseOrigin: app.baseOrigin,
    editorOrigin: app.editorOrigin,
    account: DEMO_ACCOUNT,
    dataDir: dir,
    sampleDocument,
    app,
    async close() {
      await Promise.all([closeServer(base), closeServer(editor)]);
      if (ownsData) fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startLocalService, DEFAULT_UPLOAD_LIMIT };
