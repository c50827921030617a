// Serves the built site folder, and nothing else, on 127.0.0.1 with the
// headers that give the page shared memory (cross-origin isolation).
// Usage: node serve.mjs SITE-FOLDER [PORT]   (PORT 0: any free port)
// Prints the page's address on standard output once it listens.
import { createServer } from 'node:http';
import { promises as fs } from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm',
};

const [folder, portText = '8037'] = process.argv.slice(2);
if (!folder) {
  console.error('usage: node serve.mjs SITE-FOLDER [PORT]');
  process.exit(2);
}
const port = Number(portText);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`serve: ${portText} is no port number (0 to 65535)`);
  process.exit(2);
}
const root = await fs.realpath(folder).catch(() => {
  console.error(`serve: there is no folder ${folder}: build the site first (./setup.sh web)`);
  process.exit(2);
});
await fs.access(path.join(root, 'index.html')).catch(() => {
  console.error(`serve: ${folder} holds no index.html: build the site first (./setup.sh web)`);
  process.exit(2);
});

// The file a request names inside the root, or null: no dot files, nothing
// outside the root, links included.
async function fileOf(url) {
  let name;
  try {
    name = decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname);
  } catch {
    return null;
  }
  if (name.endsWith('/')) name += 'index.html';
  if (name.split('/').some((part) => part.startsWith('.'))) return null;
  try {
    const real = await fs.realpath(path.join(root, name));
    if (!real.startsWith(root + path.sep)) return null;
    return (await fs.stat(real)).isFile() ? real : null;
  } catch {
    return null;
  }
}

const server = createServer(async (request, response) => {
  const headers = {
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cross-Origin-Resource-Policy': 'same-origin',
    'X-Content-Type-Options': 'nosniff',
    'Cache-Control': 'no-cache',
  };
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, headers).end();
    return;
  }
  const file = await fileOf(request.url);
  if (!file) {
    response.writeHead(404, { ...headers, 'Content-Type': 'text/plain' }).end('not found\n');
    return;
  }
  const body = await fs.readFile(file);
  response.writeHead(200, { ...headers, 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
  response.end(request.method === 'HEAD' ? undefined : body);
});
server.on('error', (err) => {
  console.error(`serve: ${err.message}`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/`);
});
