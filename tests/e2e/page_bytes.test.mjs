// Byte arguments through the page bridge: a Uint8Array or an ArrayBuffer travels as bytes
// beside the JSON text, through the content process's byte channel, and an array of numbers
// keeps working as before, rejections and all; the editor's downloads take the same path.

import assert from 'node:assert/strict';
import { readdir, readFile, readlink } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';
import { after, before } from 'node:test';

import { processesBelow, webProcessesBelow } from '../../bench/process_table.mjs';
import { APP, appTest, waitFor } from './lib/app.mjs';
import { startPageServer } from './lib/http_server.mjs';

// Download addresses as the editor uses them; what each answers is set below.
const DOWNLOAD = (n) => `/api/document/0000000${n}-0000-4000-8000-000000000000/download`;
const BIG = 50 * 1000 * 1000;

let editor;
before(async () => {
  editor = await startPageServer({
    '/en/doc': '<!doctype html><h1>editor</h1>',
    '/en/framed': '<!doctype html><h1>editor</h1><iframe src="/en/doc"></iframe>',
    // A reply that breaks off: its head promises 4 MiB, 1 MiB comes, then the connection ends.
    [DOWNLOAD(1)]: (request, response) => {
      response.writeHead(200, { 'content-type': 'application/pdf', 'content-length': String(4 << 20),
        'content-disposition': 'attachment; filename="broken.pdf"' });
      response.write(Buffer.alloc(1 << 20, 7), () => response.socket.destroy());
    },
    // 50 MB of the pseudo-random sequence, whole.
    [DOWNLOAD(2)]: (request, response) => {
      response.writeHead(200, { 'content-type': 'application/pdf', 'content-length': String(BIG),
        'content-disposition': 'attachment; filename="large.pdf"' });
      response.end(sequence(BIG));
    },
  });
});
after(() => editor.close());

const launch = () => ({ binary: APP, env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: editor.origin } });

async function onEditorPage(app) {
  await app.open(`${editor.origin}/en/doc`);
  await waitFor('the page bridge', () => app.execute(() => typeof window.__LUMIVANE__ === 'object'));
}

// Every byte value, then a stretch of pseudo-random ones, so that no value is missed and
// the order matters.
const content = (() => {
  const bytes = Buffer.alloc(256 * 3 + 4099);
  let seed = 7;
  for (let i = 0; i < bytes.length; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    bytes[i] = i < 256 * 3 ? i % 256 : seed >>> 24;
  }
  return bytes;
})();

// Builds the argument in the page, in the form given, and saves it; answers the result.
function saveInPage(app, filename, form, bytes) {
  return app.session.executeAsync((filename, form, numbers, done) => {
    const whole = Uint8Array.from(numbers);
    // A view into the middle of a larger buffer: only the view's bytes count.
    const padded = new Uint8Array(whole.length + 24);
    padded.set(whole, 11);
    const values = {
      uint8array: whole,
      arraybuffer: whole.buffer,
      view: padded.subarray(11, 11 + whole.length),
      numbers: Array.from(whole),
    };
    window.__LUMIVANE__.core.invoke('save_downloaded_file', { filename, bytes: values[form] })
      .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));
  }, filename, form, [...bytes]);
}

appTest('bytes handed as a Uint8Array, an ArrayBuffer or a view arrive exactly, as numbers still do',
  { afterStartUpCheck: true, launch }, async (app) => {
    await onEditorPage(app);
    for (const form of ['uint8array', 'arraybuffer', 'view', 'numbers']) {
      const saved = await saveInPage(app, `${form}.bin`, form, content);
      assert.equal(saved.ok, true, `${form}: ${JSON.stringify(saved)}`);
      assert.ok(saved.value.endsWith(`/${form}.bin`), saved.value);
      assert.deepEqual(await readFile(saved.value), content, form);
    }
    const empty = await saveInPage(app, 'empty.bin', 'uint8array', Buffer.alloc(0));
    assert.equal(empty.ok, true, JSON.stringify(empty));
    assert.equal((await readFile(empty.value)).length, 0);
  });

appTest('malformed bytes are rejected as before, whichever form the page uses', { afterStartUpCheck: true, launch },
  async (app) => {
    await onEditorPage(app);
    const wrongBytes = 'command "save_downloaded_file": argument "bytes" must be an array of integers from 0 to 255';
    const wrongName = 'command "save_downloaded_file": argument "filename" must be a string';
    const results = await app.session.executeAsync((done) => {
      const invoke = window.__LUMIVANE__.core.invoke;
      const cases = [
        ['a number above 255', { filename: 'a', bytes: [1, 256] }],
        ['a negative number', { filename: 'a', bytes: [-1] }],
        ['a fraction', { filename: 'a', bytes: [1.5] }],
        ['a string of digits', { filename: 'a', bytes: ['1'] }],
        ['a string', { filename: 'a', bytes: 'AAE=' }],
        ['null', { filename: 'a', bytes: null }],
        ['another typed array', { filename: 'a', bytes: new Uint16Array([1, 2]) }],
        ['a data view', { filename: 'a', bytes: new DataView(new ArrayBuffer(2)) }],
        ['bytes for the name', { filename: new Uint8Array([97]), bytes: new Uint8Array([1]) }],
        ['no name', { bytes: new Uint8Array([1]) }],
        ['no bytes', { filename: 'a' }],
      ];
      Promise.all(cases.map(([rule, args]) => invoke('save_downloaded_file', args)
        .then((value) => [rule, `resolved ${value}`], (error) => [rule, String(error)])))
        .then(done);
    });
    assert.deepEqual(Object.fromEntries(results), {
      'a number above 255': wrongBytes,
      'a negative number': wrongBytes,
      'a fraction': wrongBytes,
      'a string of digits': wrongBytes,
      'a string': wrongBytes,
      'null': wrongBytes,
      'another typed array': wrongBytes,
      'a data view': wrongBytes,
      'bytes for the name': wrongName,
      'no name': 'command "save_downloaded_file": missing required argument "filename"',
      'no bytes': 'command "save_downloaded_file": missing required argument "bytes"',
    });
  });

// The bridge's message handler lives in a script world of its own, so a page script finds
// none to forge a call with; the calls it would send carry no token and are refused anyway.
const NO_HANDLER = 'no message handler in the page';

appTest('a call that carries bytes cannot be forged: the page finds no message handler', { afterStartUpCheck: true, launch }, async (app) => {
  await onEditorPage(app);
  const answer = await app.session.executeAsync((noHandler, done) => {
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivane;
    if (!channel) return done(noHandler);
    channel.postMessage({ token: '0'.repeat(48), cmd: 'save_downloaded_file', args: '{"filename":"forged.bin"}',
      bytes: { bytes: new Uint8Array([1, 2, 3]) }, page: location.href })
      .then((value) => done(`resolved ${value}`), (error) => done(String(error && error.message || error)));
  }, NO_HANDLER);
  assert.equal(answer, NO_HANDLER);
  assert.equal((await saveInPage(app, 'after.bin', 'uint8array', content)).ok, true);
});

// Sizes at which the bridge once cut its parts; kept as lengths that cross them.
const PART = 3 * 256 * 1024;

// The same pseudo-random sequence in the page and here, so large contents need not travel
// through WebDriver.
const sequence = (length) => {
  const bytes = Buffer.alloc(length);
  let seed = 3;
  for (let i = 0; i < length; i++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    bytes[i] = seed >>> 24;
  }
  return bytes;
};

appTest('bytes longer than one message part arrive exactly, at every part boundary', { afterStartUpCheck: true, launch },
  async (app) => {
    await onEditorPage(app);
    for (const [form, length] of [['uint8array', PART], ['arraybuffer', PART + 1], ['uint8array', 2 * PART + 2]]) {
      const saved = await app.session.executeAsync((form, length, done) => {
        const bytes = new Uint8Array(length);
        let seed = 3;
        for (let i = 0; i < length; i++) {
          seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
          bytes[i] = seed >>> 24;
        }
        window.__LUMIVANE__.core.invoke('save_downloaded_file', { filename: `${form}-${length}.bin`, bytes: form === 'arraybuffer' ? bytes.buffer : bytes })
          .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));
      }, form, length);
      assert.equal(saved.ok, true, `${form} of ${length}: ${JSON.stringify(saved)}`);
      assert.ok((await readFile(saved.value)).equals(sequence(length)), `${form} of ${length} bytes`);
    }
  });

appTest('a message about bytes cannot be forged: the page finds no message handler', { afterStartUpCheck: true, launch },
  async (app) => {
    await onEditorPage(app);
    const answers = await app.session.executeAsync((noHandler, done) => {
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivane;
      if (!channel) return done(noHandler);
      const outcome = (promise) => promise.then((value) => `resolved ${value}`, (error) => String(error && error.message || error));
      // A call that names bytes carried ahead of it, and the end of an upload no call
      // claims: the two messages about bytes that the bridge sends, each with a wrong
      // token and with none. With the run's token either would reach the uploads.
      const call = { cmd: 'save_downloaded_file', args: JSON.stringify({ filename: 'forged.bin' }), page: location.href, bytes: { bytes: 'forged:1' } };
      Promise.all([
        outcome(channel.postMessage({ token: '0'.repeat(48), ...call })),
        outcome(channel.postMessage(call)),
        outcome(channel.postMessage({ token: '0'.repeat(48), drop: 'forged:1' })),
        outcome(channel.postMessage({ drop: 'forged:1' })),
      ]).then(done);
    }, NO_HANDLER);
    assert.equal(answers, NO_HANDLER);
  });

appTest('the byte channel is out of a page\'s reach: not in its window, not in its frames',
  { afterStartUpCheck: true, launch }, async (app) => {
    await app.open(`${editor.origin}/en/framed`);
    await waitFor('the page bridge and the frame', () => app.execute(() => typeof window.__LUMIVANE__ === 'object'
      && window.frames.length === 1 && window.frames[0].document.readyState === 'complete'));
    const seen = await app.execute(() => {
      // Anything that offers the channel's functions, under whatever name.
      const named = (scope) => Object.getOwnPropertyNames(scope).filter((name) => {
        try {
          const value = scope[name];
          return /bytechannel/i.test(name) || (value && typeof value.append === 'function' && typeof value.finish === 'function');
        } catch {
          return false;
        }
      });
      return { top: named(window), frame: named(window.frames[0]), bridgeInFrame: '__LUMIVANE__' in window.frames[0] };
    });
    assert.deepEqual(seen, { top: [], frame: [], bridgeInFrame: false });
    // The bridge that took the channel still hands bytes over through it.
    const saved = await saveInPage(app, 'reached.bin', 'uint8array', content);
    assert.equal(saved.ok, true, JSON.stringify(saved));
  });

// Builds a ReadableStream in the page from the sequence, cut into chunks of the given sizes
// (the last one takes the rest), or failing as `broken` says, and saves it.
function saveStreamInPage(app, filename, length, chunks, broken = null) {
  return app.session.executeAsync((filename, length, chunks, broken, done) => {
    const bytes = new Uint8Array(length);
    let seed = 3;
    for (let i = 0; i < length; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      bytes[i] = seed >>> 24;
    }
    let at = 0;
    let index = 0;
    const stream = new ReadableStream({
      pull(controller) {
        if (broken === 'error' && at > 0) return controller.error(new Error('the connection went away'));
        if (broken === 'text' && at > 0) return controller.enqueue('not bytes');
        if (at >= length) return controller.close();
        const size = index < chunks.length ? chunks[index++] : length - at;
        controller.enqueue(bytes.slice(at, at + size));
        at += size;
      },
    });
    window.__LUMIVANE__.core.invoke('save_downloaded_file', { filename, bytes: stream })
      .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));
  }, filename, length, chunks, broken);
}

appTest('a stream of bytes arrives exactly, however its chunks fall across the message parts',
  { afterStartUpCheck: true, launch }, async (app) => {
    await onEditorPage(app);
    const cases = [
      ['small chunks', 5000, [1, 7, 1000]],
      ['chunks across part boundaries', 2 * PART + 123, [1, PART - 2, 3, 100000, PART]],
      ['exactly one part', PART, [PART]],
      ['empty', 0, []],
    ];
    for (const [rule, length, chunks] of cases) {
      const saved = await saveStreamInPage(app, `stream-${length}.bin`, length, chunks);
      assert.equal(saved.ok, true, `${rule}: ${JSON.stringify(saved)}`);
      assert.ok((await readFile(saved.value)).equals(sequence(length)), rule);
    }
  });

appTest('a stream that fails or gives something other than bytes is rejected and writes nothing',
  { afterStartUpCheck: true, launch }, async (app) => {
    await onEditorPage(app);
    const first = await saveStreamInPage(app, 'first.bin', 10, []);
    assert.equal(first.ok, true, JSON.stringify(first));
    const failed = await saveStreamInPage(app, 'failed.bin', 2 * PART, [1000], 'error');
    assert.deepEqual(failed, { ok: false, error: 'the connection went away' });
    const text = await saveStreamInPage(app, 'text.bin', 2 * PART, [1000], 'text');
    assert.deepEqual(text, { ok: false, error: 'a stream of bytes must give Uint8Array chunks' });
    // What the failed ones sent is gone: the next call with bytes gets its own, exactly.
    const after = await saveStreamInPage(app, 'after.bin', 5000, [10]);
    assert.equal(after.ok, true, JSON.stringify(after));
    assert.ok((await readFile(after.value)).equals(sequence(5000)));
    const written = (await readdir(dirname(first.value))).filter((name) => name.endsWith('.bin'));
    assert.deepEqual(written.sort(), [basename(after.value), basename(first.value)].sort());
  });


// The count the bridge hands over with the bytes is the array's length as the page's own
// object answers it; the content process counts what it took in and refuses a difference.
appTest('bytes whose count differs from what arrived are refused and write nothing', { afterStartUpCheck: true, launch },
  async (app) => {
    await onEditorPage(app);
    const first = await saveInPage(app, 'first.bin', 'uint8array', content);
    assert.equal(first.ok, true, JSON.stringify(first));
    const answers = await app.session.executeAsync((done) => {
      const save = (filename, claimed) => {
        const bytes = new Uint8Array([1, 2, 3, 4, 5]);
        Object.defineProperty(bytes, 'length', { value: claimed });
        return window.__LUMIVANE__.core.invoke('save_downloaded_file', { filename, bytes })
          .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error && error.message || error) }));
      };
      Promise.all([save('fewer.bin', 2), save('more.bin', 9)]).then(done);
    });
    for (const answer of answers) {
      assert.equal(answer.ok, false, JSON.stringify(answer));
      assert.match(answer.error, /did not arrive whole/);
    }
    assert.deepEqual((await readdir(dirname(first.value))).filter((name) => name.endsWith('.bin')), ['first.bin']);
  });

// The toasts on the page.
const toastTexts = (app) => app.execute(() => Array.from(document.body.children)
  .filter((node) => node.tagName === 'DIV' && /^(status|alert)$/.test(node.getAttribute('role')))
  .map((node) => node.firstChild.textContent));

// The editor's own fetch of a download address: the injected script reads a clone of it.
const fetchDownload = (app, path) => app.execute((path) => {
  fetch(path).then((reply) => reply.arrayBuffer()).catch(() => {});
  return true;
}, path);

appTest('a download whose reply breaks off midway writes nothing and says so on the page',
  { afterStartUpCheck: true, launch }, async (app) => {
    await onEditorPage(app);
    const first = await saveInPage(app, 'first.bin', 'uint8array', content);
    assert.equal(first.ok, true, JSON.stringify(first));
    await fetchDownload(app, DOWNLOAD(1));
    const toast = await waitFor('the failure toast', async () => (await toastTexts(app))
      .find((text) => text.startsWith('Could not save downloaded file: ')), 30000);
    assert.notEqual(toast, 'Could not save downloaded file: ', 'the toast names the failure');
    // Calls after it still work, and the broken reply left no file.
    const after = await saveInPage(app, 'after.bin', 'uint8array', content);
    assert.equal(after.ok, true, JSON.stringify(after));
    assert.deepEqual((await readdir(dirname(first.value))).filter((name) => name.endsWith('.bin') || name.endsWith('.pdf')).sort(),
      ['after.bin', 'first.bin']);
    assert.equal(app.logLines().filter((line) => line.includes('[download] wrote')).length, 2);
  });

// How many memory files of the byte channel process `pid` holds.
async function bytesHeldBy(pid) {
  let entries = [];
  try {
    entries = await readdir(`/proc/${pid}/fd`);
  } catch { return 0; }
  let held = 0;
  for (const entry of entries) {
    const target = await readlink(`/proc/${pid}/fd/${entry}`).catch(() => '');
    if (target.startsWith('/memfd:lumivane-bytes')) held += 1;
  }
  return held;
}

// The web processes of the application that hold a memory file of the byte channel.
async function holdersOfBytes(app) {
  const holders = [];
  for (const pid of webProcessesBelow(app.driver.pid)) {
    if (await bytesHeldBy(pid) > 0) holders.push(pid);
  }
  return holders;
}

appTest('bytes cut off by the end of the web process write nothing', { afterStartUpCheck: true, launch },
  async (app) => {
    await onEditorPage(app);
    const first = await saveInPage(app, 'first.bin', 'uint8array', content);
    assert.equal(first.ok, true, JSON.stringify(first));
    // A stream that gives 1 MiB and then nothing more, so its bytes stay in the web process.
    await app.execute(() => {
      const stream = new ReadableStream({ start(controller) { controller.enqueue(new Uint8Array(1 << 20).fill(9)); } });
      window.__LUMIVANE__.core.invoke('save_downloaded_file', { filename: 'cut.bin', bytes: stream });
      return true;
    });
    const [holder] = await waitFor('the bytes in the web process', async () => {
      const holders = await holdersOfBytes(app);
      return holders.length > 0 && holders;
    });
    process.kill(holder, 'SIGKILL');
    await waitFor('the web process to end', () => !webProcessesBelow(app.driver.pid).includes(holder));
    // Once the application has ended too, nothing more can be written.
    const [program] = processesBelow(app.driver.pid, 'lumivane');
    process.kill(program, 'SIGTERM');
    await waitFor('the application to end', () => processesBelow(app.driver.pid, 'lumivane').length === 0, 30000);
    assert.deepEqual((await readdir(dirname(first.value))).filter((name) => name.endsWith('.bin')), ['first.bin']);
    assert.equal(app.logLines().filter((line) => line.includes('[download] wrote')).length, 1);
  });

// The editor's download of 50 MB, started in the page by `start`, lands whole as large.pdf
// beside a small save made first.
async function assertLargeDownloadArrivesWhole(app, start) {
  await onEditorPage(app);
  const first = await saveInPage(app, 'first.bin', 'uint8array', content);
  assert.equal(first.ok, true, JSON.stringify(first));
  await start(app);
  const saved = await waitFor('the large download', async () => (await toastTexts(app))
    .find((text) => text.startsWith('Saved to ') || text.startsWith('Could not')), 120000);
  assert.equal(saved, 'Saved to large.pdf');
  assert.ok((await readFile(join(dirname(first.value), 'large.pdf'))).equals(sequence(BIG)));
}

appTest('the editor\'s download of 50 MB as a stream arrives whole', { afterStartUpCheck: true, launch, timeout: 300000 },
  // Through fetch: the injected script hands a clone's body stream to the bridge.
  (app) => assertLargeDownloadArrivesWhole(app, (app) => fetchDownload(app, DOWNLOAD(2))));

appTest('the editor\'s download of 50 MB as a Blob arrives whole', { afterStartUpCheck: true, launch, timeout: 300000 },
  // Through XMLHttpRequest with the editor's own response type "blob".
  (app) => assertLargeDownloadArrivesWhole(app, (app) => app.execute((path) => {
    const request = new XMLHttpRequest();
    request.open('GET', path);
    request.responseType = 'blob';
    request.send();
    return true;
  }, DOWNLOAD(2))));

// Hands `count` saves of 1 MiB each to the bridge while keeping their calls back, as a page
// script can by replacing Promise.all for a moment; answers once the window holds or refused
// every upload. window.heldCalls then sends each call, and its outcome lands in
// window.heldOutcomes[n].
const handOverWithoutCalls = (app, count, prefix) => app.session.executeAsync((count, prefix, done) => {
  const all = Promise.all;
  const sends = [];
  let handed = 0;
  window.heldOutcomes = [];
  Promise.all = function (transfers) {
    all.call(Promise, transfers).then(() => { if (++handed === count) done(true); }, () => done(false));
    return { then: (send) => { sends.push(send); } };
  };
  try {
    for (let n = 0; n < count; n++) {
      window.__LUMIVANE__.core.invoke('save_downloaded_file', { filename: `${prefix}-${n}.bin`, bytes: new Uint8Array(1 << 20).fill(n) })
        .then((value) => { window.heldOutcomes[n] = { ok: true, value }; }, (error) => { window.heldOutcomes[n] = { ok: false, error: String(error) }; });
    }
  } finally {
    Promise.all = all;
  }
  window.heldCalls = sends;
}, count, prefix);

appTest('uploads whose calls do not come are held four at most; the oldest go, and their calls are told',
  { afterStartUpCheck: true, launch }, async (app) => {
    await onEditorPage(app);
    const [program] = processesBelow(app.driver.pid, 'lumivane');
    const dropped = 'command "save_downloaded_file": the bytes of argument "bytes" were dropped: '
      + 'the page left too many bytes waiting for their calls';
    // Twice: the second round finds the same bound, and its late calls the same answers.
    for (const round of ['first', 'second']) {
      assert.equal(await handOverWithoutCalls(app, 6, round), true, `${round}: the window answered every upload`);
      assert.equal(await bytesHeldBy(program), 4, `${round}: the window holds four uploads`);
      await app.execute(() => { window.heldCalls.forEach((send) => send()); return true; });
      const outcomes = await waitFor('every late call\'s answer', async () => {
        const seen = await app.execute(() => window.heldOutcomes);
        return seen.filter(Boolean).length === 6 && seen;
      });
      assert.deepEqual(outcomes.slice(0, 2), [{ ok: false, error: dropped }, { ok: false, error: dropped }], round);
      for (const [n, outcome] of outcomes.slice(2).entries()) {
        assert.equal(outcome.ok, true, `${round} ${n + 2}: ${JSON.stringify(outcome)}`);
        assert.ok((await readFile(outcome.value)).equals(Buffer.alloc(1 << 20, n + 2)), `${round} ${n + 2}`);
      }
      assert.equal(await bytesHeldBy(program), 0, `${round}: the calls took what was held`);
    }
  });

appTest('the editor\'s own read of a 50 MB download stays whole beside the clone the injected script hands over',
  { afterStartUpCheck: true, launch, timeout: 300000 }, async (app) => {
    // The injected script reads a clone of the reply while the editor reads the reply
    // itself; the editor's bytes must come whole and in order all the same.
    await app.session.setTimeouts({ script: 240000 });
    await assertLargeDownloadArrivesWhole(app, (app) => app.execute((path) => {
      window.editorRead = fetch(path).then((reply) => reply.arrayBuffer()).then((buffer) => {
        const bytes = new Uint8Array(buffer);
        let seed = 3;
        let wrong = -1;
        for (let i = 0; i < bytes.length && wrong < 0; i++) {
          seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
          if (bytes[i] !== seed >>> 24) wrong = i;
        }
        return { length: bytes.length, wrong };
      });
      return true;
    }, DOWNLOAD(2)));
    const read = await app.session.executeAsync((done) => { window.editorRead.then(done, (error) => done({ error: String(error) })); });
    assert.deepEqual(read, { length: BIG, wrong: -1 });
  });
