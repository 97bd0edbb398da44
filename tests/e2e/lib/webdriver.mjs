// A small W3C WebDriver client over Node's fetch: just the commands the tests use.

export class WebDriverError extends Error {
  constructor(command, status, value) {
    super(`${command} failed (${status}): ${value && (value.message || value.error) || JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

export class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  // Opens a session on the driver at `base` (e.g. "http://127.0.0.1:4444").
  static async create(base, capabilities) {
    const value = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new WebDriverSession(base, value.sessionId);
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  setTimeouts(timeouts) {
    return this.command('POST', '/timeouts', timeouts);
  }

  // Runs `fn` in the page; its arguments are `args`, its return value the answer.
  execute(fn, ...args) {
    return this.command('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments);`, args });
  }

  // Runs `fn` in the page with `args` and a callback as its last argument.
  executeAsync(fn, ...args) {
    return this.command('POST', '/execute/async', { script: `(${fn}).apply(null, arguments);`, args });
  }

  url() {
    return this.command('GET', '/url');
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  // The cookies that the current page's address would be sent, HttpOnly ones included.
  cookies() {
    return this.command('GET', '/cookie');
  }

  async findElement(selector) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(value)[0];
  }

  click(elementId) {
    return this.command('POST', `/element/${elementId}/click`, {});
  }

  // Types `text` into the element as key presses, each one raising the page's key and
  // input events.
  sendKeys(elementId, text) {
    return this.command('POST', `/element/${elementId}/value`, { text });
  }

  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  delete() {
    return request(this.base, 'DELETE', `/session/${this.id}`);
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    // A driver whose browser died may never answer; no command takes this long.
    signal: AbortSignal.timeout(120000),
  });
  const text = await response.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}`, response.status, { message: text });
  }
  if (!response.ok)
    throw new WebDriverError(`${method} ${path}`, response.status, parsed.value);
  return parsed.value;
}
