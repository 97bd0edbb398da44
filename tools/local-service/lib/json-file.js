'use strict';
// JSON state files of the data folder, rewritten whole through a temporary
// file so that a stop half-way never leaves a torn file behind.

const fs = require('node:fs');

function readJsonFile(file, fallback) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return fallback;
  }
}

function writeJsonFile(file, value) {
  writeFileAtomic(file, JSON.stringify(value, null, 2));
}

function writeFileAtomic(file, data) {
  const temp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temp, data, { mode: 0o600 });
  fs.renameSync(temp, file);
}

module.exports = { readJsonFile, writeJsonFile, writeFileAtomic };
