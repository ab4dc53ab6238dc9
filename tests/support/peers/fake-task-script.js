// Stands in for a Node.js task script in the task-runner tests. It is started exactly as the
// program starts the real scripts; "--mode <what>" picks its behaviour, other words are data.
// A caller whose command line is fixed (the self-hosted push script's) passes its options in
// FAKE_TASK_ARGS instead, a JSON array of words read after the command line's.
'use strict';
const fs = require('fs');
const { spawn } = require('child_process');

const argv = process.argv.slice(2);
const args = argv.concat(JSON.parse(process.env.FAKE_TASK_ARGS || '[]'));
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}
const out = (text) => fs.writeSync(1, text);

// The numbered lines that 'burst', 'paced' and 'stream' print: "000001 xxxx…\n", 100 characters
// each; with "--colour yes" the number is in terminal colour n % 8 ("\x1b[3<n % 8>m000001\x1b[0m").
const colour = option('--colour', '') === 'yes';
function line(n) {
  const number = String(n).padStart(6, '0');
  if (colour) return '\x1b[3' + (n % 8) + 'm' + number + '\x1b[0m ' + 'x'.repeat(83) + '\n';
  return number + ' ' + 'x'.repeat(92) + '\n';
}

// A task that takes no --mode (a built-in script's row) runs in the mode that the file
// "fake-mode" of its project folder names, else 'argv'.
function defaultMode() {
  try { return fs.readFileSync('fake-mode', 'utf8').trim() || 'argv'; } catch (e) { return 'argv'; }
}

switch (option('--mode', defaultMode())) {
  case 'argv':
    out('ARGV ' + JSON.stringify(argv) + '\n');
    out('CWD ' + process.cwd() + '\n');
    break;
  case 'exit':
    out('bye\n');
    process.exitCode = Number(option('--code', '0'));
    break;
  case 'hold': // its words, then waits until the file "release" is in its folder, then exit 0
    out('ARGV ' + JSON.stringify(args) + '\n');
    setInterval(() => { if (fs.existsSync('release')) process.exit(0); }, 20);
    break;
  case 'stream': { // --rate characters a second of numbered lines, for --ms milliseconds
    const rate = Number(option('--rate', '2000000'));
    const until = Date.now() + Number(option('--ms', '2000'));
    let next = 1;
    const timer = setInterval(() => {
      let text = '';
      while (text.length < rate / 100) text += line(next++);
      out(text);
      if (Date.now() >= until) { clearInterval(timer); out('LAST LINE\n'); }
    }, 10);
    break;
  }
  case 'report': // progress records as a discovery script prints them, then waits to be stopped
    for (let page = 1; page <= 6; page++) {
      out('[discover] {"searchTerm":"连衣裙","category":"女装","page":' + page + ',"count":' + (18 + page) + '}\n');
    }
    out('[discover] {"searchTerm":"凉鞋","category":"女鞋","page":7,"count":12}\n');
    out('\x1b[31merror: detail page timed out, will retry\x1b[0m\n');
    out('[discover] {"searchTerm":"凉鞋","category":"女鞋","page":8,"count":9}\n');
    setInterval(() => {}, 1000);
    break;
  case 'coloured': // what a script that colours its console prints, then waits to be stopped
    out('\x1b]0;task1-discover\x07');
    out('\x1b[1m[discover]\x1b[22m 开始采集 类目 \x1b[36m女装\x1b[39m\n');
    for (let page = 1; page <= 4; page++) {
      out('\x1b[32m✔\x1b[39m {"searchTerm":"连衣裙","category":"女装","page":' + page + ',"count":' + (18 + page) + '}\n');
    }
    out('\x1b[33m⚠ 页面加载慢，重试中…\x1b[0m\n');
    out('\x1b[2K\x1b[1G进度 60%\n');
    out('\x1b[31merror: detail page timed out, will retry\x1b[0m\n');
    out('\x1b[90m    at fetchDetail (dist/tasks/task1-discover.js:88:13)\x1b[0m\n');
    out('\x1b[1;32m✔\x1b[0m {"searchTerm":"凉鞋","category":"女鞋","page":5,"count":12}\n');
    setInterval(() => {}, 1000);
    break;
  case 'sleep': // --ms <milliseconds>, then exit 0
    out('sleeping\n');
    setTimeout(() => out('woke\n'), Number(option('--ms', '100')));
    break;
  case 'burst': { // --lines <n> lines in one write, then the last line
    const n = Number(option('--lines', '2500'));
    let text = '';
    for (let i = 1; i <= n; i++) text += line(i);
    out(text + 'LAST LINE\n');
    break;
  }
  case 'paced': { // --pieces <p> pieces of --lines <n> lines; before each next piece it waits
    // until the file --ack names holds the number of the piece just written.
    const pieces = Number(option('--pieces', '6'));
    const n = Number(option('--lines', '400'));
    const ack = option('--ack', '');
    let piece = 1;
    let next = 1;
    const writePiece = () => {
      let text = '';
      for (let i = 0; i < n; i++) text += line(next++);
      out(text + 'PIECE ' + piece + '\n');
    };
    writePiece();
    const timer = setInterval(() => {
      let seen = '';
      try { seen = fs.readFileSync(ack, 'utf8').trim(); } catch (e) {}
      if (seen !== String(piece)) return;
      if (piece === pieces) {
        clearInterval(timer);
        out('LAST LINE\n');
        return;
      }
      piece++;
      writePiece();
    }, 10);
    break;
  }
  case 'split-utf8': { // "中" (e4 b8 ad) and "文" (e6 96 87) cut inside the characters; with
    // --text, that text's bytes one at a time, then a line feed
    const text = option('--text', '');
    if (text) {
      const bytes = Buffer.from(text + '\n', 'utf8');
      let i = 0;
      const next = () => {
        fs.writeSync(1, bytes.subarray(i, i + 1));
        if (++i < bytes.length) setTimeout(next, 50);
      };
      next();
      break;
    }
    fs.writeSync(1, Buffer.from([0x41, 0xe4]));
    setTimeout(() => {
      fs.writeSync(1, Buffer.from([0xb8, 0xad, 0xe6]));
      setTimeout(() => fs.writeSync(1, Buffer.from([0x96, 0x87, 0x0a])), 300);
    }, 300);
    break;
  }
  case 'token': { // whether the variable --token-env names is set, and its length
    const name = option('--token-env', '');
    const value = process.env[name];
    out('TOKEN ' + name + (value === undefined ? ' unset' : ' set ' + value.length) + '\n');
    break;
  }
  case 'sleep-child': { // a child of its own, then waits to be stopped
    const child = spawn('sleep', ['60'], { stdio: 'ignore' });
    out('CHILD ' + child.pid + '\n');
    setInterval(() => {}, 1000);
    break;
  }
  case 'stubborn': { // ignores the polite request, and so does its child
    process.on('SIGTERM', () => out('ignoring SIGTERM\n'));
    const child = spawn('sh', ['-c', 'trap "" TERM; exec sleep 60'], { stdio: 'ignore' });
    out('CHILD ' + child.pid + '\n');
    setInterval(() => {}, 1000);
    break;
  }
  default:
    out('unknown mode\n');
    process.exitCode = 2;
}
