// Runs the application under test: a fresh home, an X display and a session bus, with
// WebKitWebDriver starting the binary with --automation and handing the tests its page.

import { execFileSync, spawn } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { test } from './cases.mjs';

import { installRecordingOpener, makeHome, startDisplay } from './desktop.mjs';
import { WebDriverSession } from './webdriver.mjs';

export const APP = process.env.LUMIVANE_APP;
export const FIXTURE_APP = process.env.LUMIVANE_FIXTURE_APP;
const ARTIFACTS = process.env.LUMIVANE_E2E_ARTIFACTS || join(process.cwd(), 'tests/e2e/artifacts');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` every `interval` ms until it answers something truthy; fails naming `what`
// after `timeout` ms.
export async function waitFor(what, probe, timeout = 15000, interval = 100) {
  const deadline = performance.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (performance.now() > deadline)
      throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    await sleep(interval);
  }
}

// Adds `text` to a failure's message. Some errors (a DOMException from a timed-out fetch)
// have a message that cannot be set; those are wrapped instead.
export function withDetail(error, text) {
  try {
    error.message += text;
    return error;
  } catch {
    return new Error(`${error.name}: ${error.message}${text}`, { cause: error });
  }
}

function freePort(host = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, host, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export class App {
  constructor({ session, driver, display, home, opener, output, ownsHome = true }) {
    Object.assign(this, { session, driver, display, home, opener, output, ownsHome });
  }

  // Calls a command through the page bridge; answers { ok, value } or { ok: false, error,
  // type } where `type` is the JavaScript type of the rejection.
  invoke(cmd, args) {
    return this.session.executeAsync((cmd, args, withArgs, done) => {
      const call = withArgs ? window.__LUMIVANE__.core.invoke(cmd, args) : window.__LUMIVANE__.core.invoke(cmd);
      call.then((value) => done({ ok: true, value }), (error) => done({ ok: false, error, type: typeof error }));
    }, cmd, args === undefined ? null : args, args !== undefined);
  }

  execute(fn, ...args) {
    return this.session.execute(fn, ...args);
  }

  currentUrl() {
    return this.session.url();
  }

  waitForUrl(expected, timeout) {
    return waitFor(`the page ${expected}`, async () => (await this.currentUrl()) === expected, timeout);
  }

  // Loads a page the way the driver does, waiting for it; for setting a test's scene.
  async open(url) {
    await this.session.navigate(url);
    await this.waitForUrl(url);
  }

  // Calls a command whose success sends the window elsewhere (a sign-in): the page may
  // unload before its answer arrives. Answers null then; the caller checks where the window
  // went instead.
  async invokeAcrossNavigation(cmd, args) {
    try {
      return await this.invoke(cmd, args);
    } catch (error) {
      if (/unload/.test(error.message)) return null;
      throw error;
    }
  }

  // Waits until the start-up session check has moved the window off the start page, so
  // that its navigation cannot land in the middle of a test's own.
  waitForStartUpCheck(timeout) {
    return waitFor('the start-up session check', async () => (await this.currentUrl()) !== 'lumivane://localhost/loading.html', timeout);
  }

  // Adds a link to `href` to the page and clicks it, as a user would.
  async clickNewLink(href) {
    await this.execute((href) => {
      const link = document.createElement('a');
      link.id = 'lumivane-e2e-link';
      link.href = href;
      link.textContent = 'away';
      document.body.append(link);
      return true;
    }, href);
    await this.session.click(await this.session.findElement('#lumivane-e2e-link'));
  }

  // Sends the page elsewhere the way a page script would.
  async setLocation(url) {
    try {
      await this.execute((url) => { setTimeout(() => { location.href = url; }, 20); return true; }, url);
    } catch (error) {
      // The page may unload before the driver has read the script's answer.
      if (!/unload/.test(error.message)) throw error;
    }
  }

  // The number of entries in the window's history.
  historyLength() {
    return this.execute(() => history.length);
  }

  // Closes a stretch in which a refused navigation must not have moved the window: an
  // allowed navigation to `elsewhere` ends any load still going. Answers the history's length
  // then, which is one more than before the refused navigation only if no refused address
  // ever became the window's page.
  //
  // A page's own navigation made before its load event has run replaces the page's history
  // entry instead of adding one (the engine's rule for script navigations during a load), so
  // the fence waits for the load event to have ended first; and the count is read once it
  // has taken the fence in, which the page may learn a little after the fence is shown.
  async fenceNavigation(elsewhere) {
    await waitFor('the load event of the page before the fence', () => this.execute(() => {
      const [entry] = performance.getEntriesByType('navigation');
      return document.readyState === 'complete' && (!entry || entry.loadEventEnd > 0);
    }));
    const before = await this.historyLength();
    await this.setLocation(elsewhere);
    await this.waitForUrl(elsewhere);
    return waitFor('the history to count the fence', async () => {
      const length = await this.historyLength();
      return length > before && length;
    });
  }

  // Closes a stretch in which the default handlers must have been asked nothing more: hands
  // an address of its own to the browser (a command every page may call) and waits until the
  // handler has it. Answers what the handlers were asked, without the fences.
  async openedBeforeFence() {
    this.fences = (this.fences || 0) + 1;
    const fence = `https://fence.lumivane.test/${this.fences}`;
    const answer = await this.invoke('open_external', { url: fence });
    if (!answer.ok) throw new Error(`the fence's open_external was refused: ${JSON.stringify(answer)}`);
    const opened = await waitFor(`the browser to be asked for ${fence}`, async () => {
      const all = await this.opener.opened();
      return all.includes(fence) && all;
    });
    return opened.filter((entry) => !entry.startsWith('https://fence.lumivane.test/'));
  }

  pageText() {
    return this.execute(() => document.body ? document.body.innerText : '');
  }

  // Everything the application and the driver wrote to standard error so far.
  log() {
    return this.output.text;
  }

  logLines() {
    return this.output.text.split('\n');
  }

  waitForLog(text, timeout) {
    return waitFor(`the log line "${text}"`, () => this.output.text.includes(text), timeout);
  }

  async screenshot(name) {
    await mkdir(ARTIFACTS, { recursive: true });
    const file = join(ARTIFACTS, `${name.replace(/[^A-Za-z0-9_.-]+/g, '_')}.png`);
    // The driver's screenshot waits for the next painted frame, which a still page (no
    // caret, no animation) never makes; a speck that changes each frame, too faint to
    // see, keeps frames coming while it is taken.
    await this.execute(() => {
      const speck = document.createElement('div');
      speck.id = 'lumivane-e2e-speck';
      speck.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01;background:#000';
      document.documentElement.append(speck);
      const turn = (time) => {
        if (!speck.isConnected) return;
        speck.style.opacity = String(0.01 + 0.01 * (Math.floor(time) % 2));
        requestAnimationFrame(turn);
      };
      requestAnimationFrame(turn);
      return true;
    }).catch(() => {});
    try {
      await writeFile(file, await this.session.screenshot());
    } finally {
      await this.execute(() => {
        const speck = document.getElementById('lumivane-e2e-speck');
        if (speck) speck.remove();
        return true;
      }).catch(() => {});
    }
    await writeFile(file.replace(/\.png$/, '.log'), this.output.text);
    return file;
  }

  // What the display shows of the window `window` (an X window id), menu bar included. The
  // driver's own screenshot of this engine leaves transformed elements out, the toasts among
  // them.
  async windowScreenshot(name, window) {
    await mkdir(ARTIFACTS, { recursive: true });
    const file = join(ARTIFACTS, `${name.replace(/[^A-Za-z0-9_.-]+/g, '_')}.png`);
    execFileSync('import', ['-window', String(window), file], { env: { ...process.env, DISPLAY: this.display.display } });
    return file;
  }

  // Processes of this run other than the bus and the driver.
  appProcesses() {
    let listing = '';
    try {
      listing = execFileSync('ps', ['-o', 'stat=,comm=', '-g', String(this.driver.pid)], { encoding: 'utf8' });
    } catch {
      return [];
    }
    return listing.split('\n').map((line) => line.trim()).filter(Boolean)
      .filter((line) => !line.startsWith('Z'))
      .map((line) => line.split(/\s+/).slice(1).join(' '))
      .filter((name) => !/^(dbus-run-sessio|dbus-daemon|WebKitWebDriver|at-spi|gnome-keyring)/.test(name));
  }

  async quit() {
    try {
      // Ending the session closes the window, which ends the application.
      await this.session.delete();
    } catch {
      // The application ended before the driver could answer.
    }
    // The engine's helper processes finish their writes (local storage) as they wind down;
    // the rest of the group goes once they are gone.
    await waitFor('the application and its engine to end', () => this.appProcesses().length === 0, 15000).catch(() => {});
    try {
      process.kill(-this.driver.pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
    await this.display.stop();
    if (this.ownsHome) await this.home.remove();
  }
}

// Starts the application. `env` adds to the application's environment (LUMIVANE_LOG is
// "debug" unless given); `binary` defaults to the real application.
// `home` reuses the home of an earlier launch (from makeHome(); the caller removes it), so
// that a second run finds what the first one saved. `prepareHome` fills the fresh home
// before the application starts.
export async function launchApp(options = {}) {
  if (!(options.binary || APP)) throw new Error('LUMIVANE_APP is not set; run the tests through ctest');
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await launchOnce(options);
    } catch (error) {
      if (attempt === 3 || !lostToTheMachine(error.message)) throw error;
      process.stderr.write(`launch attempt ${attempt} failed for a reason outside the application; starting again:\n${error.message}\n`);
    }
  }
}

function ownLoopbackAddress() {
  const byte = () => 1 + Math.floor(Math.random() * 254);
  return `127.${byte()}.${byte()}.${byte()}`;
}

// WebKitWebDriver picks a free port for the engine's inspector server and the engine binds
// it a moment later; on a busy machine another run may take it in between, and the driver
// then never hears from the engine.
const INSPECTOR_PORT_TAKEN = 'Failed to start remote inspector server';
// The driver's own port, taken between the look for a free one and the driver's bind.
const DRIVER_PORT_TAKEN = 'Unable to listen for HTTP server';

// Failures of a launch that say nothing about the application, which has done no more than
// show its first page: the driver's or the inspector's port taken, or the engine losing its display
// connection under load (the driver's session goes with it).
function lostToTheMachine(message) {
  return message.includes(INSPECTOR_PORT_TAKEN) || message.includes(DRIVER_PORT_TAKEN)
    || (/invalid session id/.test(message) && /X connection to \S+ broken/.test(message));
}

// Fails as soon as `output` shows that the engine could not open its inspector server;
// `stop()` ends the watch.
function watchInspectorServer(output) {
  let watching = true;
  const failed = (async () => {
    while (watching) {
      if (output.text.includes(INSPECTOR_PORT_TAKEN)) throw new Error('the engine could not listen for the driver');
      await sleep(100);
    }
  })();
  return { failed, stop: () => { watching = false; } };
}

async function launchOnce({ binary = APP, env = {}, args = [], home: givenHome, prepareHome }) {
  const home = givenHome || await makeHome();
  if (prepareHome) await prepareHome(home);
  const opener = await installRecordingOpener(home);
  const display = await startDisplay();
  // A port found free is free only until the driver binds it, and a run beside this one may
  // take it first; the driver would then fail while this run talked to the other run's
  // driver. Every launch listens on a loopback address of its own (all of 127.0.0.0/8 is
  // the loopback interface), so two runs never meet on one address and port.
  const host = ownLoopbackAddress();
  const port = await freePort(host);
  const output = { text: '' };
  // The session bus gets a keyring of its own, unlocked with a throw-away password, so
  // that the application's Secret Service calls answer instead of waiting for a prompt.
  const driver = spawn(process.env.DBUS_RUN_SESSION || 'dbus-run-session',
    ['--', 'sh', '-c', 'printf test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"', 'sh',
      process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver', `--host=${host}`, `--port=${port}`], {
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
      env: {
        PATH: process.env.PATH, LANG: 'C.UTF-8', DISPLAY: display.display,
        LUMIVANE_LOG: 'debug', LUMIVANE_LOG_STYLE: 'never',
        // Xvfb has no GPU: the engine's GL paths then run on Mesa's llvmpipe, which crashes
        // now and then in its compositor and painting threads when many runs share the
        // machine. The engine paints on the CPU here instead.
        WEBKIT_DISABLE_COMPOSITING_MODE: '1', WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
        ...home.env, ...env,
      },
    });
  driver.stdout.on('data', (bytes) => { output.text += bytes; });
  driver.stderr.on('data', (bytes) => { output.text += bytes; });

  const base = `http://${host}:${port}`;
  let session;
  try {
    await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok, 20000);
    const inspector = watchInspectorServer(output);
    try {
      session = await Promise.race([
        WebDriverSession.create(base, { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } }),
        inspector.failed,
      ]);
    } finally {
      inspector.stop();
    }
    await session.setTimeouts({ script: 60000 });
    await waitFor('the first page', async () => (await session.execute(() => document.readyState)) === 'complete', 30000);
  } catch (error) {
    try { process.kill(-driver.pid, 'SIGTERM'); } catch { /* gone */ }
    await display.stop();
    if (!givenHome) await home.remove();
    throw withDetail(error, `\n--- output ---\n${output.text}\n--- ${display.report()}`);
  }
  return new App({ session, driver, display, home, opener, output, ownsHome: !givenHome });
}

// A test with its own application: launched before, a screenshot and the log saved into
// tests/e2e/artifacts/ when it fails, and stopped after. With `afterStartUpCheck` the body
// starts only once the start-up session check has routed the window.
export function appTest(name, options, body) {
  if (typeof options === 'function') {
    body = options;
    options = {};
  }
  test(name, { timeout: options.timeout || 180000 }, async (t) => {
    const app = await launchApp(typeof options.launch === 'function' ? await options.launch() : options.launch || {});
    try {
      if (options.afterStartUpCheck)
        await app.waitForStartUpCheck();
      await body(app, t);
    } catch (error) {
      try {
        const file = await app.screenshot(name);
        error.message += `\n(screenshot: ${file})`;
      } catch {
        // The window is gone; the failure itself says why.
      }
      throw error;
    } finally {
      await app.quit();
    }
  });
}

// A test with a home of its own that `prepare` fills before the application starts (it
// answers the command-line arguments); the home outlives each launch of `body` (which may
// launch again) and is removed at the end. A failure saves a screenshot and the log.
// `environment()` answers what every launch adds to the application's environment.
export function homeTest(name, { environment = () => ({}), prepare = () => [] }, body) {
  test(name, { timeout: 240000 }, async () => {
    const home = await makeHome();
    const launched = [];
    const launch = async (args = [], env = {}) => {
      const app = await launchApp({ env: { ...environment(), ...env }, home, args });
      launched.push(app);
      return app;
    };
    try {
      const args = (await prepare(home)) || [];
      await body(home, launch, args);
    } catch (error) {
      const app = launched[launched.length - 1];
      if (app) {
        try {
          error.message += `\n(screenshot: ${await app.screenshot(name)})`;
        } catch {
          // The window is gone; the failure says why.
        }
      }
      throw error;
    } finally {
      for (const app of launched) await app.quit();
      await home.remove();
    }
  });
}
