#!/usr/bin/env bash
# Takes the screenshots of the self-hosted stores section and its sheets (selfhosted-*.png) with
# the zd-preview harness under Xvfb, each on a scratch home of its own: the empty section, the
# add form with Magento 2 chosen, a WooCommerce and an OpenCart row, and the run sheet after a
# push that succeeded and after one that exited with 3. The push script is a small stand-in
# written here that prints what a push prints. Uses xvfb and node (scripts/setup installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target zd-preview >/dev/null
preview="$PWD/build/release/tools/zd-preview/zd-preview"
out="$PWD/docs/screenshots"
display="${ZD_SCREENSHOT_DISPLAY:-:98}"
work=$(mktemp -d)

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1

# shoot <name> <scene words...>: runs the harness on a fresh home.
shoot() {
  local name=$1 home="$work/$1"
  shift
  mkdir -p -m 700 "$home/run"
  if [ -n "${push_exit:-}" ]; then push_script "$home"; fi
  env HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" DISPLAY="$display" QT_QPA_PLATFORM=xcb PUSH_EXIT="${push_exit:-0}" \
    "$preview" "$@" "$out/$name.png"
}

# A push script that reports five products and exits with $PUSH_EXIT.
push_script() {
  local dir="$1/projects/zadodeduv/1688_scrapper/dist/tasks"
  mkdir -p "$dir"
  cat >"$dir/task-selfhosted-push.js" <<'JS'
'use strict';
const args = process.argv.slice(2);
const option = (name) => args[args.indexOf(name) + 1];
const code = Number(process.env.PUSH_EXIT || '0');
console.log(`[selfhosted] ${option('--framework')} · ${option('--store-url')}`);
console.log(`[selfhosted] token from ${option('--token-env')} (${process.env[option('--token-env')] ? 'set' : 'missing'})`);
console.log('[selfhosted] shop answered: 200 OK');
const limit = Number(option('--limit') || '0');
for (let i = 1; i <= limit; i++) {
  if (code !== 0 && i === 3) {
    console.error(`[selfhosted] product ${i}/${limit}: 422 Unprocessable Entity — variant price missing`);
    break;
  }
  console.log(`[selfhosted] product ${i}/${limit}: created`);
}
console.log(code === 0 ? '[selfhosted] done' : '[selfhosted] stopped');
process.exitCode = code;
JS
}

shoot selfhosted-empty selfhosted-empty
shoot selfhosted-add-magento2 selfhosted-add magento2
shoot selfhosted-rows selfhosted-rows
push_exit=0 shoot selfhosted-run-success selfhosted-run
push_exit=3 shoot selfhosted-run-exit-3 selfhosted-run
echo "screenshots written to $out"
