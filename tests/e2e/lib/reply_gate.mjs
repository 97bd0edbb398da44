// A pass-through proxy on 127.0.0.1 in front of the origin `target`, for replies that come
// back late: a held request goes on to the service at once and its whole reply is kept
// until the test lets it go (the reply is the one made when the request came); a stalled
// request is never answered at all.

import { createServer, request as httpRequest } from 'node:http';

export async function startReplyGate(target) {
  const upstream = new URL(target);
  const holds = [];
  const stalls = new Map();
  const key = (method, path) => `${method} ${path}`;

  const forward = (request, response, hold) => {
    const onward = httpRequest({
      host: upstream.hostname, port: upstream.port, method: request.method, path: request.url, headers: request.headers,
    }, (reply) => {
      const chunks = [];
      reply.on('data', (chunk) => chunks.push(chunk));
      reply.on('end', () => {
        const send = () => {
          response.writeHead(reply.statusCode, reply.rawHeaders);
          response.end(Buffer.concat(chunks));
        };
        if (hold) hold.made(send);
        else send();
      });
    });
    onward.on('error', () => response.destroy());
    request.pipe(onward);
  };

  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const stall = stalls.get(key(request.method, path));
    if (stall) {
      request.resume();
      stall.count += 1;
      return;
    }
    const at = holds.findIndex((hold) => hold.method === request.method && hold.path === path);
    forward(request, response, at < 0 ? null : holds.splice(at, 1)[0]);
  });
  // Stalled requests stay open however long the test runs.
  server.requestTimeout = 0;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', 1024, resolve));

  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    // Holds the reply to the next `method` request for `path`: `made` settles once the
    // service has answered it; `release()` sends that answer on.
    holdReply(method, path) {
      let send = null;
      const made = new Promise((resolve) => {
        holds.push({ method, path, made: (pass) => { send = pass; resolve(); } });
      });
      return {
        made,
        release: async () => {
          await made;
          send();
        },
      };
    },
    // Every `method` request for `path` from now on waits for ever; `count()` answers how
    // many have arrived.
    stall(method, path) {
      const stall = { count: 0 };
      stalls.set(key(method, path), stall);
      return { count: () => stall.count };
    },
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
