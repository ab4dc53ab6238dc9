#!/usr/bin/env node
// The baseline of the bridge benchmark: the same extension stand-in (peer.js) driven directly by
// a Node.js WebSocket server, with no bridge in between. The server takes the peer's greeting,
// then sends `--calls` "rpc-request" messages for "eval" with a 100-byte expression, keeping
// `--concurrency` of them outstanding, and times each round trip.
//
//   node direct-bench.js --calls 2000 --concurrency 8
//
// Prints one JSON line: {"calls", "concurrency", "seconds", "perSecond", "p50us", "p99us"}.
'use strict';

const path = require('path');
const { spawn } = require('child_process');
const WebSocket = require('ws');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? Number(process.argv[at + 1]) : fallback;
}

const calls = option('--calls', 2000);
const concurrency = option('--concurrency', 1);
const warmup = Math.min(200, calls);
const expression = 'document.querySelector("#main .price-box span.value").textContent.trim() + "|" + location.href';

const server = new WebSocket.Server({ host: '127.0.0.1', port: 0, perMessageDeflate: false });
server.on('listening', () => {
  const port = server.address().port;
  const peer = spawn(process.execPath, [path.join(__dirname, 'peer.js'), '--port', String(port), '--quiet'], {
    stdio: ['pipe', 'ignore', 'inherit'],
  });
  peer.stdin.write(JSON.stringify({ cmd: 'connect', name: 'bench', url: `ws://127.0.0.1:${port}/ws` }) + '\n');
  server.on('connection', (ws) => run(ws, peer));
});

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}

function run(ws, peer) {
  const started = new Map();
  const latencies = [];
  let nextId = 0;
  let sent = 0;
  let answered = 0;
  let total = 0;
  let t0 = 0n;

  const send = () => {
    const id = (nextId++).toString(16).padStart(32, '0');
    started.set(id, process.hrtime.bigint());
    ws.send(`{"type":"rpc-request","id":"${id}","method":"eval","params":{"tabId":1,"expression":${JSON.stringify(expression)}}}`);
    sent++;
  };
  const round = (count, done) => {
    total = count;
    sent = 0;
    answered = 0;
    latencies.length = 0;
    t0 = process.hrtime.bigint();
    for (let i = 0; i < Math.min(concurrency, count); i++) send();
    ws.onDone = done;
  };

  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString('utf8'));
    if (msg.type === 'hello') {
      ws.send('{"type":"hello-ack","daemonVersion":"bench"}');
      round(warmup, () => round(calls, finish));
      return;
    }
    if (msg.type !== 'rpc-response') return;
    const began = started.get(msg.id);
    started.delete(msg.id);
    latencies.push(Number(process.hrtime.bigint() - began) / 1000);
    answered++;
    if (sent < total) send();
    else if (answered === total) ws.onDone();
  });

  const finish = () => {
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    latencies.sort((a, b) => a - b);
    process.stdout.write(
      JSON.stringify({
        calls,
        concurrency,
        seconds,
        perSecond: calls / seconds,
        p50us: percentile(latencies, 50),
        p99us: percentile(latencies, 99),
      }) + '\n',
    );
    peer.stdin.end();
    ws.close();
    server.close();
    process.exit(0);
  };
}
