#!/usr/bin/env node
'use strict';
// node tools/local-service [--base-port N] [--editor-port M] [--data DIR]
//
// The first line printed is one JSON object for scripts; the lines after it
// are for people. E-mailed sign-in codes are printed as they are sent.

const { parseArgs } = require('node:util');
const { startLocalService } = require('./lib/server');

const USAGE = 'usage: node tools/local-service [--base-port N] [--editor-port M] [--data DIR]';

function portOption(text, name) {
  if (text === undefined) return 0;
  const port = Number(text);
  if (!/^\d+$/.test(text) || port > 65535) throw new Error(`--${name} takes a port number from 0 to 65535, not "${text}"`);
  return port;
}

function readOptions(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      'base-port': { type: 'string' },
      'editor-port': { type: 'string' },
      data: { type: 'string' },
      help: { type: 'boolean', short: 'h' },
    },
  });
  return {
    help: Boolean(values.help),
    basePort: portOption(values['base-port'], 'base-port'),
    editorPort: portOption(values['editor-port'], 'editor-port'),
    dataDir: values.data ?? null,
  };
}

async function main() {
  let options;
  try {
    options = readOptions(process.argv.slice(2));
  } catch (error) {
    console.error(`local-service: ${error.message}\n${USAGE}`);
    process.exit(2);
  }
  if (options.help) {
    console.log(USAGE);
    return;
  }
  const service = await startLocalService(options);
  const editorUrl = `${service.editorOrigin}/en/${service.sampleDocument}`;
  console.log(JSON.stringify({
    base: service.baseOrigin,
    editor: service.editorOrigin,
    email: service.account.email,
    password: service.account.password,
    document: service.sampleDocument,
    editorUrl,
    data: service.dataDir,
  }));
  console.log([
    'Lumivane local service: a test double of the web service and editor, for the demo and the tests.',
    `  service origin  ${service.baseOrigin}`,
    `  editor origin   ${service.editorOrigin}`,
    `  demo account    ${service.account.email} / ${service.account.password}`,
    `  sign in at      ${service.baseOrigin}/en?next=${encodeURIComponent(editorUrl)}`,
    `  sample editor   ${editorUrl}`,
    `  data folder     ${service.dataDir}`,
  ].join('\n'));

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    service.close().then(() => process.exit(0));
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main().catch((error) => {
  console.error(`local-service: ${error.message}`);
  process.exit(1);
});
