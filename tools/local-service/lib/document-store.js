'use strict';
// The account's documents: bytes in documents/{uuid}.pdf, the list in
// documents.json. A document's file name is only ever metadata; the file on
// disk is always named by its uuid.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { readJsonFile, writeJsonFile, writeFileAtomic } = require('./json-file');

// The service's timestamp style: ISO 8601 in UTC with microseconds.
function timestamp(date = new Date()) {
  return date.toISOString().replace(/\.(\d{3})Z$/, '.$1000Z');
}

// What a client sent as a file name, reduced to a base name without control
// characters; the stored name always carries ".pdf".
function documentNames(fileName) {
  const base = String(fileName || '').split(/[\\/]/).pop().replace(/[\x00-\x1f\x7f]/g, '_').trim();
  const stem = base.replace(/\.pdf$/i, '') || 'document';
  return { name: stem, name_with_extension: `${stem}.pdf` };
}

function looksLikePdf(bytes) {
  return Buffer.isBuffer(bytes) && bytes.subarray(0, 1024).includes('%PDF-');
}

class DocumentStore {
  constructor(dataDir) {
    this.folder = path.join(dataDir, 'documents');
    this.indexFile = path.join(dataDir, 'documents.json');
    fs.mkdirSync(this.folder, { recursive: true, mode: 0o700 });
    this.records = readJsonFile(this.indexFile, []);
  }

  add(owner, fileName, bytes) {
    const record = {
      uuid: crypto.randomUUID(),
      owner,
      ...documentNames(fileName),
      size: bytes.length,
      created_at: timestamp(),
      seq: this.records.reduce((max, r) => Math.max(max, r.seq), 0) + 1,
    };
    writeFileAtomic(this.bytesPath(record), bytes);
    this.records.push(record);
    this.saveIndex();
    return record;
  }

  // The owner's document of that uuid, or null: another account's document
  // is as unknown as a missing one.
  find(owner, uuid) {
    return this.records.find((r) => r.uuid === uuid && r.owner === owner) || null;
  }

  recent(owner, limit) {
    return this.records
      .filter((r) => r.owner === owner)
      .sort((a, b) => b.seq - a.seq)
      .slice(0, limit);
  }

  read(record) {
    return fs.readFileSync(this.bytesPath(record));
  }

  replace(record, bytes) {
    writeFileAtomic(this.bytesPath(record), bytes);
    record.size = bytes.length;
    record.updated_at = timestamp();
    this.saveIndex();
  }

  bytesPath(record) {
    return path.join(this.folder, `${record.uuid}.pdf`);
  }

  saveIndex() {
    writeJsonFile(this.indexFile, this.records);
  }
}

// The document as the service lists it.
function publicRecord(record) {
  const { uuid, name, name_with_extension, size, created_at } = record;
  return { uuid, name, name_with_extension, size, created_at };
}

module.exports = { DocumentStore, publicRecord, looksLikePdf, timestamp };
