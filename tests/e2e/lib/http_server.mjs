// A tiny HTTP server on a loopback address (127.0.0.1 unless told) and a free port for the
// pages of a test, recording every request it receives.

import { createServer, request as httpRequest } from 'node:http';
import { createServer as createSocketServer } from 'node:net';

// `pages` maps a path to an HTML text, to { redirect: url, status } (302 unless told), to
// { body, headers } (an HTML page with headers of its own, such as a cache lifetime), or to a
// function of (request, response) that answers one of these or, answering nothing, has
// replied itself; anything else answers 404.
export async function startPageServer(pages = {}, { host = '127.0.0.1' } = {}) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push({ method: request.method, url: request.url });
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const named = pages[path];
    const page = typeof named === 'function' ? named(request, response) : named;
    if (typeof named === 'function' && page === undefined) {
      // The function has answered the request itself.
    } else if (page === undefined) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
    } else if (typeof page === 'object' && page.redirect !== undefined) {
      response.writeHead(page.status || 302, { location: page.redirect });
      response.end();
    } else if (typeof page === 'object') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', ...page.headers });
      response.end(page.body);
    } else {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(page);
    }
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  const origin = `http://${host}:${server.address().port}`;
  return {
    origin,
    port: server.address().port,
    pages,
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

// A port on which nothing listens: the service origin of a test in which the service is
// unreachable.
export async function closedPortOrigin() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  await new Promise((resolve) => server.close(resolve));
  return origin;
}

// A raw listener on `host`: `handle(socket, sockets)` is given each connection; `extra` adds to
// what it answers beside the origin and close().
async function startSocketServer(host, handle, extra) {
  const sockets = new Set();
  const server = createSocketServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
    handle(socket);
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  server.unref();
  return {
    origin: `http://${host}:${server.address().port}`,
    ...extra,
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    }),
  };
}

// A service that takes connections and never answers them: the start-up session check
// waits on it as long as the test runs, so nothing moves the window on. `received()`
// answers what each connection has sent so far, one entry per connection accepted.
export function silentOrigin(host = '127.0.0.1') {
  const received = [];
  return startSocketServer(host, (socket) => {
    const at = received.push('') - 1;
    socket.on('data', (bytes) => { received[at] += bytes; });
  }, { received: () => [...received] });
}

// A service that answers every request with the head of a reply of `status` announcing a
// body, and never sends the body. `requests()` answers the request line of each request.
export function headOnlyOrigin(status) {
  const seen = [];
  return startSocketServer('127.0.0.1', (socket) => {
    let request = '';
    socket.on('data', (bytes) => {
      request += bytes;
      const end = request.indexOf('\r\n\r\n');
      if (end < 0) return;
      seen.push(request.slice(0, request.indexOf('\r\n')));
      request = request.slice(end + 4);
      socket.write(`HTTP/1.1 ${status} Status\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n`);
    });
  }, { requests: () => [...seen] });
}

// A pass-through proxy on 127.0.0.1 in front of the origin `target`: every request goes on
// to it unchanged, except one that a test holds, which waits until the test lets it go.
// For cases that must look at a page while its command waits on the service.
export async function startGate(target) {
  const upstream = new URL(target);
  const holds = [];
  const forward = (request, response) => {
    const onward = httpRequest({
      host: upstream.hostname, port: upstream.port, method: request.method, path: request.url, headers: request.headers,
    }, (reply) => {
      response.writeHead(reply.statusCode, reply.rawHeaders);
      reply.pipe(response);
    });
    onward.on('error', () => response.destroy());
    request.pipe(onward);
  };
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const at = holds.findIndex((hold) => hold.method === request.method && hold.path === path);
    if (at < 0) return forward(request, response);
    const [hold] = holds.splice(at, 1);
    hold.arrive(() => {
      forward(request, response);
      return new Promise((resolve) => response.on('close', resolve));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    // Holds the next `method` request for `path`. `arrived` settles once it is held;
    // `release()` sends it on, and settles once its whole reply has gone to the client.
    hold(method, path) {
      let release = null;
      const arrived = new Promise((resolve) => {
        holds.push({ method, path, arrive: (pass) => { release = pass; resolve(); } });
      });
      return {
        arrived,
        release: async () => {
          await arrived;
          await release();
        },
      };
    },
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
