'use strict';
// Files the pages load, served on both origins: the pages' own scripts and
// styles from public/, and the browser builds of pdf-lib and pdf.js from
// node_modules. Only names from fixed folders are served, never a path.

const fs = require('node:fs');
const path = require('node:path');
const { send, sendJson } = require('./http-util');

const PUBLIC_DIR = path.join(__dirname, '..', 'public');
const PDFJS_DIR = path.dirname(require.resolve('pdfjs-dist/package.json'));
const PDF_LIB_DIR = path.join(path.dirname(require.resolve('pdf-lib/package.json')), 'dist');

const TYPES = {
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.bcmap': 'application/octet-stream',
  '.pfb': 'application/octet-stream',
  '.ttf': 'font/ttf',
  '.icc': 'application/vnd.iccprofile',
};

const SAFE_NAME = /^[A-Za-z0-9][A-Za-z0-9_.-]*$/;

function serveFile(res, file) {
  fs.readFile(file, (error, data) => {
    if (error) return sendJson(res, 404, { message: 'Not found.' });
    send(res, 200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
    }, data);
  });
}

function servedFrom(folder) {
  return ({ res }, [, name]) => {
    if (!SAFE_NAME.test(name)) return sendJson(res, 404, { message: 'Not found.' });
    serveFile(res, path.join(folder, name));
  };
}

const routes = [
  { method: 'GET', path: /^\/assets\/([^/]+)$/, handler: servedFrom(PUBLIC_DIR) },
  { method: 'GET', path: /^\/vendor\/pdf-lib\/(pdf-lib\.min\.js)$/, handler: servedFrom(PDF_LIB_DIR) },
  { method: 'GET', path: /^\/vendor\/pdfjs\/(pdf(?:\.worker)?\.min\.mjs)$/, handler: servedFrom(path.join(PDFJS_DIR, 'legacy', 'build')) },
  ...['cmaps', 'standard_fonts', 'wasm', 'iccs'].map((folder) => ({
    method: 'GET',
    path: new RegExp(`^/vendor/pdfjs/${folder}/([^/]+)$`),
    handler: servedFrom(path.join(PDFJS_DIR, folder)),
  })),
];

module.exports = { routes };
