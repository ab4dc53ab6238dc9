#!/usr/bin/env node
// Stands in for the browser extension in the bridge tests and benchmark.
//
// It speaks the extension's side of the bridge protocol as a browser extension would: it learns
// the bridge token from GET /pair, keeps WebSocket connections to /ws, greets
// with {"type":"hello","token":...}, answers "rpc-request" messages with "rpc-response" and can
// misbehave on demand. One process holds any number of named connections.
//
// Driven by JSON lines on stdin, one command each; reports JSON lines on stdout, one event each.
// A command that carries "seq" is confirmed by {"event":"done","seq":...} once it has been
// carried out (for pair and connect: once the outcome is known).
//
//   node peer.js --port <bridge port> [--host 127.0.0.1] [--quiet]
//
// --quiet leaves out the events of every message (request, ping, message, answered), for
// benchmarks.
//
// Commands:
//   {"cmd":"pair"}                              GET /pair; keeps "bridgeToken" as the token
//   {"cmd":"connect","name":"a",                open a connection; greets unless hello is false
//     "url"?, "origin"?, "hello"?, "token"?, "chromeVersion"?, "respond"?, "delayMs"?,
//     "error"?, "raw"?, "answerPings"?}
//   {"cmd":"hello","name":"a","token"?}         greet now (after "hello": false)
//   {"cmd":"mode","name":"a","respond":"auto"|"never"|"late"|"error"|"raw", ...}
//   {"cmd":"send","name":"a","json":{...}}      one text frame with that JSON
//   {"cmd":"sendText","name":"a","text":"..."}  one text frame with that text
//   {"cmd":"sendBinary","name":"a","text":"..."} one binary frame
//   {"cmd":"pingFrame","name":"a","data":"..."} a ping control frame
//   {"cmd":"answer","name":"a","id":"...","ok":true,"result":...}  an answer by hand
//   {"cmd":"close","name":"a"}                  a close frame
//   {"cmd":"terminate","name":"a"}              drop the TCP connection without a close frame
//
// Events: ready, paired, open, refused, hello-ack, ping (a "ping" message), pong-frame,
// request (an "rpc-request"), answered (an answer of "respond" handed to the socket, with the
// request's id), message (anything else), closed, error, done.
//
// Answers ("respond"): auto (default) answers at once with ok true and a result naming the
// connection: for "eval" {"value": <the expression>, "peer": name}, for other methods
// {"peer": name, "method": ..., "params": ...}; never; late (auto after delayMs); error (ok
// false with "error" when given, without it otherwise); raw (the object "raw" with type and id
// added, for malformed answers).
'use strict';

const http = require('http');
const readline = require('readline');
const WebSocket = require('ws');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const host = option('--host', '127.0.0.1');
const port = Number(option('--port', '0'));
const quiet = process.argv.includes('--quiet');
const chatty = new Set(['request', 'ping', 'message', 'answered']);
let token = null;
const conns = new Map();

function emit(event) {
  if (quiet && chatty.has(event.event)) return;
  process.stdout.write(JSON.stringify(event) + '\n');
}

function done(cmd) {
  if (cmd.seq !== undefined) emit({ event: 'done', seq: cmd.seq });
}

function httpGet(path, headers) {
  return new Promise((resolve) => {
    const req = http.request({ host, port, method: 'GET', path, headers: headers || {} }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json = null;
        try {
          json = JSON.parse(text);
        } catch (e) {
          json = null;
        }
        resolve({ status: res.statusCode, text, json });
      });
    });
    req.on('error', (e) => resolve({ status: -1, text: String(e.message), json: null }));
    req.end();
  });
}

function answerFor(conn, msg) {
  const params = msg.params;
  if (msg.method === 'eval') {
    const expression = params && typeof params.expression === 'string' ? params.expression : null;
    return { type: 'rpc-response', id: msg.id, ok: true, result: { value: expression, peer: conn.name } };
  }
  return { type: 'rpc-response', id: msg.id, ok: true, result: { peer: conn.name, method: msg.method, params } };
}

function respond(conn, msg) {
  const send = (obj) => {
    if (conn.ws.readyState !== WebSocket.OPEN) return;
    conn.ws.send(JSON.stringify(obj), (error) => {
      if (!error) emit({ event: 'answered', name: conn.name, id: msg.id });
    });
  };
  switch (conn.respond) {
    case 'never':
      return;
    case 'late':
      setTimeout(() => send(answerFor(conn, msg)), conn.delayMs || 0);
      return;
    case 'error': {
      const answer = { type: 'rpc-response', id: msg.id, ok: false };
      if (typeof conn.error === 'string') answer.error = conn.error;
      send(answer);
      return;
    }
    case 'raw':
      send(Object.assign({ type: 'rpc-response', id: msg.id }, conn.raw || {}));
      return;
    default:
      send(answerFor(conn, msg));
  }
}

function setMode(conn, cmd) {
  if (cmd.respond !== undefined) conn.respond = cmd.respond;
  if (cmd.delayMs !== undefined) conn.delayMs = cmd.delayMs;
  if (cmd.error !== undefined) conn.error = cmd.error;
  if (cmd.raw !== undefined) conn.raw = cmd.raw;
  if (cmd.answerPings !== undefined) conn.answerPings = cmd.answerPings;
}

function greet(conn, cmd) {
  const hello = { type: 'hello', token: cmd.token !== undefined ? cmd.token : token };
  if (cmd.chromeVersion !== undefined) hello.chromeVersion = cmd.chromeVersion;
  conn.ws.send(JSON.stringify(hello));
}

function connect(cmd) {
  const name = cmd.name;
  const url = cmd.url || `ws://${host}:${port}/ws`;
  const options = { perMessageDeflate: false, maxPayload: 512 * 1024 * 1024 };
  if (cmd.origin) options.origin = cmd.origin;
  const ws = new WebSocket(url, options);
  const conn = { name, ws, respond: 'auto', delayMs: 0, error: undefined, raw: undefined, answerPings: false };
  setMode(conn, cmd);
  conns.set(name, conn);
  let settled = false;
  const settle = () => {
    if (!settled) {
      settled = true;
      done(cmd);
    }
  };

  ws.on('unexpected-response', (req, res) => {
    emit({ event: 'refused', name, status: res.statusCode });
    res.resume();
    req.destroy();
    settle();
  });
  ws.on('open', () => {
    emit({ event: 'open', name });
    if (cmd.hello !== false) greet(conn, cmd);
    else settle();
  });
  ws.on('message', (data, isBinary) => {
    if (isBinary) {
      emit({ event: 'message', name, binary: true });
      return;
    }
    let msg;
    try {
      msg = JSON.parse(data.toString('utf8'));
    } catch (e) {
      emit({ event: 'message', name, text: data.toString('utf8') });
      return;
    }
    switch (msg && msg.type) {
      case 'hello-ack':
        emit({ event: 'hello-ack', name, daemonVersion: msg.daemonVersion, raw: data.toString('utf8') });
        settle();
        return;
      case 'ping':
        emit({ event: 'ping', name, raw: data.toString('utf8') });
        if (conn.answerPings) ws.send(JSON.stringify({ type: 'pong' }));
        return;
      case 'rpc-request':
        emit({ event: 'request', name, id: msg.id, method: msg.method, params: msg.params, raw: data.toString('utf8') });
        respond(conn, msg);
        return;
      default:
        emit({ event: 'message', name, data: msg });
    }
  });
  ws.on('pong', (data) => emit({ event: 'pong-frame', name, data: data.toString('utf8') }));
  ws.on('close', (code) => {
    emit({ event: 'closed', name, code });
    settle();
  });
  ws.on('error', (e) => {
    emit({ event: 'error', name, message: String(e.message) });
    settle();
  });
}

async function run(cmd) {
  const conn = cmd.name !== undefined ? conns.get(cmd.name) : undefined;
  const needConn = () => {
    if (!conn) throw new Error(`no connection named ${cmd.name}`);
    return conn;
  };
  switch (cmd.cmd) {
    case 'pair': {
      const r = await httpGet('/pair', cmd.headers);
      if (r.status === 200 && r.json && typeof r.json.bridgeToken === 'string') token = r.json.bridgeToken;
      emit({ event: 'paired', status: r.status, body: r.json, text: r.text });
      done(cmd);
      return;
    }
    case 'connect':
      connect(cmd);
      return;
    case 'hello':
      greet(needConn(), cmd);
      break;
    case 'mode':
      setMode(needConn(), cmd);
      break;
    case 'send':
      needConn().ws.send(JSON.stringify(cmd.json));
      break;
    case 'sendText':
      needConn().ws.send(cmd.text);
      break;
    case 'sendBinary':
      needConn().ws.send(Buffer.from(cmd.text || '', 'utf8'), { binary: true });
      break;
    case 'pingFrame':
      needConn().ws.ping(cmd.data || '');
      break;
    case 'answer': {
      const answer = Object.assign({ type: 'rpc-response' }, cmd);
      delete answer.cmd;
      delete answer.name;
      delete answer.seq;
      needConn().ws.send(JSON.stringify(answer));
      break;
    }
    case 'close':
      needConn().ws.close();
      break;
    case 'terminate':
      needConn().ws.terminate();
      break;
    default:
      throw new Error(`unknown command ${cmd.cmd}`);
  }
  done(cmd);
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (!line.trim()) return;
  let cmd;
  try {
    cmd = JSON.parse(line);
  } catch (e) {
    emit({ event: 'error', message: `bad command: ${line}` });
    return;
  }
  run(cmd).catch((e) => {
    emit({ event: 'error', name: cmd.name, message: String(e.message) });
    done(cmd);
  });
});
lines.on('close', () => process.exit(0));
emit({ event: 'ready' });
