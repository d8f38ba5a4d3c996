#!/usr/bin/env node
// The benchmark's Node peer: the transfer stream format over the `ws` package (with bufferutil
// for masking), written from the format alone.
//   node node_peer.js recv DIR        listen on 127.0.0.1, print "PORT n", receive one file into
//                                     DIR, print "FILE path", close
//   node node_peer.js send PORT FILE  connect, send FILE as one file item, wait for the close
'use strict';
const fs = require('fs');
const path = require('path');
const WebSocket = require('ws');

const CHUNK = 256 * 1024;
// Same backpressure rule as Wayfern's sender: pause above 4 MiB unsent, resume below 1 MiB.
const HIGH_WATER = 4 * 1024 * 1024;
const LOW_WATER = 1024 * 1024;

try {
  require('bufferutil');
} catch (e) {
  console.error('node_peer: bufferutil is not installed; ws would mask in JavaScript');
  process.exit(2);
}

function prefix(length) {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(length, 0);
  return b;
}

function recv(dir) {
  const server = new WebSocket.Server({ host: '127.0.0.1', port: 0, perMessageDeflate: false, maxPayload: 0 });
  server.on('listening', () => console.log('PORT ' + server.address().port));
  server.on('connection', (ws) => {
    let pending = [];
    let pendingBytes = 0;
    let header = null;
    let remaining = 0;
    let fd = -1;
    let target = '';
    const take = (n) => {
      const all = pending.length === 1 ? pending[0] : Buffer.concat(pending, pendingBytes);
      const head = all.subarray(0, n);
      const rest = all.subarray(n);
      pending = rest.length ? [rest] : [];
      pendingBytes = rest.length;
      return head;
    };
    ws.on('message', (data, isBinary) => {
      if (!isBinary) return;
      pending.push(data);
      pendingBytes += data.length;
      for (;;) {
        if (header === null) {
          if (pendingBytes < 4) return;
          const length = take(4).readUInt32BE(0);
          if (length > 1024 * 1024) throw new Error('header too long');
          if (pendingBytes < length) { pending.unshift(prefix(length)); pendingBytes += 4; return; }
          header = JSON.parse(take(length).toString('utf8'));
          if (header.type !== 'file') { header = null; continue; }
          remaining = header.size;
          target = path.join(dir, path.basename(String(header.name)) + '.node-received');
          fd = fs.openSync(target, 'wx');
        }
        while (remaining > 0 && pendingBytes > 0) {
          const n = Math.min(remaining, pending[0].length);
          fs.writeSync(fd, pending[0], 0, n);
          remaining -= n;
          pendingBytes -= n;
          if (n === pending[0].length) pending.shift(); else pending[0] = pending[0].subarray(n);
        }
        if (remaining > 0) return;
        fs.closeSync(fd);
        console.log('FILE ' + target);
        header = null;
        ws.close();
        server.close();
        return;
      }
    });
  });
}

function send(port, file) {
  const ws = new WebSocket('ws://127.0.0.1:' + port, { perMessageDeflate: false });
  ws.on('close', () => process.exit(0));
  ws.on('error', (e) => { console.error('node_peer: ' + e.message); process.exit(1); });
  ws.on('open', async () => {
    const size = fs.statSync(file).size;
    const header = Buffer.from(JSON.stringify({ type: 'file', name: path.basename(file), size }), 'utf8');
    ws.send(prefix(header.length));
    ws.send(header);
    const fd = fs.openSync(file, 'r');
    // Each chunk's send callback fires once it has left for the kernel; when too much is unsent,
    // wait for the chunk after which at most LOW_WATER bytes were still queued.
    const written = [];
    const behind = Math.ceil(LOW_WATER / CHUNK);
    let sent = 0;
    while (sent < size) {
      const chunk = Buffer.allocUnsafe(Math.min(CHUNK, size - sent));
      const got = fs.readSync(fd, chunk, 0, chunk.length, sent);
      if (got !== chunk.length) throw new Error('short read');
      written.push(new Promise((resolve) => ws.send(chunk, resolve)));
      if (written.length > behind) written.shift();
      sent += got;
      if (ws.bufferedAmount > HIGH_WATER) await written[0];
    }
    fs.closeSync(fd);
  });
}

const [mode, a, b] = process.argv.slice(2);
if (mode === 'recv') recv(a);
else if (mode === 'send') send(Number(a), b);
else { console.error('usage: node_peer.js recv DIR | send PORT FILE'); process.exit(2); }
