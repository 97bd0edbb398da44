'use strict';
// A real WebKit browser for the editor page's test: Xvfb for the display,
// WebKitWebDriver driving MiniBrowser, and a few WebDriver calls over HTTP.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function findProgram(candidates) {
  return candidates.find((file) => fs.existsSync(file)) || null;
}

function browserParts() {
  const libDirs = fs.readdirSync('/usr/lib').map((d) => path.join('/usr/lib', d, 'webkit2gtk-4.1', 'MiniBrowser'));
  return {
    xvfb: findProgram(['/usr/bin/Xvfb']),
    driver: findProgram(['/usr/bin/WebKitWebDriver']),
    miniBrowser: findProgram(libDirs),
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Xvfb writes the display number it took to the descriptor given by -displayfd.
function startXvfb(xvfb) {
  const child = spawn(xvfb, ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ child, display: `:${text.trim()}` });
    });
    child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

async function waitForDriver(url, deadline) {
  for (;;) {
    try {
      if ((await fetch(`${url}/status`)).ok) return;
    } catch { /* not listening yet */ }
    if (performance.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
}

class Browser {
  static async start(parts) {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'local-service-browser-'));
    const xvfb = await startXvfb(parts.xvfb);
    const port = await freePort();
    const env = {
      ...process.env, DISPLAY: xvfb.display, HOME: home, NO_AT_BRIDGE: '1',
      XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'), XDG_DOWNLOAD_DIR: path.join(home, 'Downloads'),
      // The engine's processes would otherwise go on filling a shader cache in the home
      // while they wind down, after the home's removal has read what is there.
      MESA_SHADER_CACHE_DISABLE: 'true',
    };
    // In a process group of its own, so that the browser it starts, and the browser's own
    // processes, can be ended with it.
    const driver = spawn(parts.driver, [`--port=${port}`], { env, stdio: 'ignore', detached: true });
    const browser = new Browser(`http://127.0.0.1:${port}`, [driver, xvfb.child], home);
    await waitForDriver(browser.url, performance.now() + 10_000);
    const created = await browser.call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: parts.miniBrowser, args: ['--automation'] } } },
    });
    browser.session = created.sessionId;
    return browser;
  }

  constructor(url, processes, home) {
    this.url = url;
    this.processes = processes;
    this.home = home;
    this.session = null;
  }

  async call(method, route, body) {
    const reply = await fetch(`${this.url}${route}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await reply.json();
    if (!reply.ok) throw new Error(`WebDriver ${method} ${route}: ${value && value.message}`);
    return value;
  }

  at(route) {
    return `/session/${this.session}${route}`;
  }

  open(url) {
    return this.call('POST', this.at('/url'), { url });
  }

  async find(selector) {
    return (await this.call('POST', this.at('/element'), { using: 'css selector', value: selector }))[ELEMENT];
  }

  async click(selector) {
    await this.call('POST', this.at(`/element/${await this.find(selector)}/click`), {});
  }

  async type(selector, text) {
    await this.call('POST', this.at(`/element/${await this.find(selector)}/value`), { text });
  }

  run(script, ...args) {
    return this.call('POST', this.at('/execute/sync'), { script, args });
  }

  // Polls a page expression until it is truthy and answers its value. While
  // a navigation is under way the expression may throw; that counts as not yet.
  // The limit is for a machine busy with many engines at once.
  async waitFor(expression, timeoutMs = 60_000) {
    const deadline = performance.now() + timeoutMs;
    let last = null;
    for (;;) {
      try {
        const value = await this.run(`return (${expression});`);
        if (value) return value;
      } catch (error) {
        last = error;
      }
      if (performance.now() > deadline) {
        const where = await this.run('return location.href;').catch(() => 'unknown');
        throw new Error(`timed out waiting for ${expression} on ${where}${last ? `: ${last.message}` : ''}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async stop() {
    if (this.session) await this.call('DELETE', this.at('')).catch(() => {});
    const [driver] = this.processes;
    try {
      process.kill(-driver.pid, 'SIGTERM');
    } catch { /* the group has already gone */ }
    await Promise.all(this.processes.map((child) => new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once('exit', resolve);
      child.kill();
    })));
    await removeTree(this.home);
  }
}

// A helper of the engine that outlived its group may still add a file to the home while it
// is being removed; each attempt removes the whole tree again, until a time-out that only a
// process that never ends would reach.
async function removeTree(folder, timeoutMs = 30_000) {
  const deadline = performance.now() + timeoutMs;
  for (;;) {
    try {
      fs.rmSync(folder, { recursive: true, force: true });
      return;
    } catch (error) {
      if (error.code !== 'ENOTEMPTY' || performance.now() > deadline) throw error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

module.exports = { Browser, browserParts };
