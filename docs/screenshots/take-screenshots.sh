#!/usr/bin/env bash
# Takes the screenshots in this folder: the release build under Xvfb, each on a fixture home of
# its own (the sign-in screen; the sidebar with the Status screen over a fixture store; the
# Status screen over a store whose products table is too old to count; the Status screen's
# bridge card with the browser extension connected, played by tests/support/peers/peer.js, and
# without it; the chat screen's welcome view; the Settings screen at its top, with the developer
# group open and at its pipeline API keys in both languages; the setup page's welcome and done
# steps in both languages; the pipeline-settings tabs over a fake cloud; the
# Tasks screen's states; a guest's catalogue and Tasks screen in both languages, and the chat's
# attach dialog in Chinese), then the self-hosted stores section and its sheets through the
# zd-preview harness (the empty section, the add form with Magento 2 chosen, a WooCommerce and an
# OpenCart row, the run sheet after a push that succeeded and after one that exited with 3). The
# chat screen's states that need a running turn (a fresh guest home's first send, the built-in
# model's chip over the refusal that names the ways on without a llama-server, in each
# language; a send to an own-key provider nobody answers for, whose error names the provider
# and host, in each language at 1200 px; a conversation with votes and the to-do panel, the
# input bar streaming, the attachment chip), and its bridge banner in the first moments after the start,
# while the program's bridge server starts (chat-banner-starting), are grabbed by the widget test
# ChatViewTest.Screenshots of the dev build, the model bar's popover, sheets and local-model row
# (stopped, downloading, without a llama-server) by ChatModelSectionsTest.Screenshots; the
# catalogue (its grid, error view, and empty view with the filter bar at the default window size
# in both languages), the Settings screen just after a save of the pipeline API keys, just after
# the local guest's Save (settings-guest-saved-en, -zh) and just after a successful database
# test (settings-db-test-en, -zh), and the update widgets are grabbed over the fakes. Uses xvfb, xdotool, xwd, netpbm, node
# and openssl (scripts/setup installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target zadodeduv zd-dev zd-preview zd_widget_screenshots >/dev/null
program="$PWD/build/release/src/app/zadodeduv"
devtool="$PWD/build/release/tools/zd-dev/zd-dev"
preview="$PWD/build/release/tools/zd-preview/zd-preview"
out="$PWD/docs/screenshots"
display="${ZD_SCREENSHOT_DISPLAY:-:99}"
work=$(mktemp -d)

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1

# A fresh home for one run: HOME and the XDG folders inside it.
home_env() {
  local home=$1
  mkdir -p -m 700 "$home/run"
  echo "HOME=$home XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share"
}

data_dir() { echo "$1/Library/Application Support/Zadodeduv"; }

# shoot <name> <home> [<x> <y> ...]: starts the program, runs the command in $before_clicks
# (when set) with the home as argument, clicks the given window points in turn, and saves the
# window as <name>.png.
shoot() {
  local name=$1 home=$2
  shift 2
  env $(home_env "$home") DISPLAY="$display" "$program" &
  local pid=$!
  local window
  window=$(DISPLAY="$display" xdotool search --sync --onlyvisible --name '^Zadodeduv$' | head -1)
  sleep 2
  if [ -n "${before_clicks:-}" ]; then "$before_clicks" "$home"; fi
  while [ $# -ge 2 ]; do
    DISPLAY="$display" xdotool mousemove --window "$window" "$1" "$2" click 1
    shift 2
    sleep 2
  done
  DISPLAY="$display" xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

# The sign-in screen: no stored sign-in, no guest marker.
shoot sign-in "$work/signin"

# The sidebar with the Status screen: the guest marker and a store with products on their way.
home="$work/status"
mkdir -p "$(data_dir "$home")"
touch "$(data_dir "$home")/guest_mode"
fill() { # fill <table> <status literal> <count>
  env $(home_env "$home") "$devtool" sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $3) INSERT INTO $1(status) SELECT $2 FROM n" >/dev/null
}
fill products "'discovered'" 412
fill products "'detail_scraped'" 236
fill products "'images_checked'" 158
fill products "'translated'" 97
fill products "'ae_enriched'" 64
fill products "'ae_exported'" 41
fill products "'skipped'" 129
fill products "'failed'" 7
fill products "NULL" 3
fill ebay_products "'imported'" 38
fill ebay_products "'csv_generated'" 21
fill etsy_products "'imported'" 16
fill etsy_products "'optimized'" 12
fill etsy_products "'listed'" 9
fill amazon_products "'pending'" 44
shoot sidebar-status "$home" 60 140

# The Status screen's error state: a products table from before the status column existed.
home="$work/error"
mkdir -p "$(data_dir "$home")" "$home/.config/Zadodeduv"
touch "$(data_dir "$home")/guest_mode"
sqlite3 "$(data_dir "$home")/zadodeduv.sqlite" "CREATE TABLE products (id INTEGER PRIMARY KEY, title TEXT)"
shoot status-error "$home" 60 140

# The bridge card: the program's bridge server on a port of its choosing (read from the port
# file), first with the browser extension connected, then without it.
bridge_home() {
  local home=$1
  mkdir -p "$(data_dir "$home")" "$home/.config/Zadodeduv"
  touch "$(data_dir "$home")/guest_mode"
}
connect_extension() {
  local port
  port=$(cat "$1/.zadodeduv-in-chrome/port")
  # Pairs, connects and greets, then stays connected until the script ends.
  (printf '%s\n' '{"cmd":"pair","seq":1}'; sleep 1; printf '%s\n' '{"cmd":"connect","name":"chrome"}'; sleep 30) |
    node tests/support/peers/peer.js --port "$port" --quiet >/dev/null &
  peer=$!
  sleep 2
}
home="$work/bridge-connected"
bridge_home "$home"
before_clicks=connect_extension
shoot status-bridge-connected "$home" 60 140
before_clicks=
kill "$peer" 2>/dev/null || true
home="$work/bridge-not-connected"
bridge_home "$home"
shoot status-bridge-not-connected "$home" 60 140

# The catalogue screen (grid of 200 products, error view, the empty view under a main category
# in English and Chinese, a gallery of card states), the Settings screen after a save
# (settings-saved), after the guest's Save and after a successful database test in both
# languages, the update banner above the catalogue and the update sheet (idle with linked
# notes, downloading at 50 %): widgets grabbed over the fake cloud and a fake update site.
DISPLAY="$display" "$PWD/build/release/tests/support/zd_widget_screenshots" "$out" >/dev/null

# The Settings screen and the setup page, each on a fresh guest home in the given language.
# Steps: "x,y" clicks a window point, "wheel:n" turns the wheel down n notches over the screen,
# "key:name" presses a key; each is followed by a pause. With $grab_name set, the window of
# that name (a dialog the steps opened) is saved instead of the main window.
# shoot_steps <name> <language> <step>...
shoot_steps() {
  local name=$1 lang=$2 home="$work/$1"
  shift 2
  mkdir -p "$(data_dir "$home")" "$home/.config/Zadodeduv"
  touch "$(data_dir "$home")/guest_mode"
  printf '[General]\napp_language=%s\n' "$lang" >"$home/.config/Zadodeduv/Zadodeduv.conf"
  env $(home_env "$home") DISPLAY="$display" "$program" &
  local pid=$!
  local window
  window=$(DISPLAY="$display" xdotool search --sync --onlyvisible --name '^Zadodeduv$' | head -1)
  sleep 2
  local step
  for step in "$@"; do
    case $step in
    wheel:*)
      for _ in $(seq "${step#wheel:}"); do
        DISPLAY="$display" xdotool mousemove --window "$window" 700 500 click 5
      done ;;
    key:*) DISPLAY="$display" xdotool key --window "$window" "${step#key:}" ;;
    *) DISPLAY="$display" xdotool mousemove --window "$window" "${step%,*}" "${step#*,}" click 1 ;;
    esac
    sleep 2
  done
  local target=$window
  if [ -n "${grab_name:-}" ]; then
    target=$(DISPLAY="$display" xdotool search --sync --onlyvisible --name "$grab_name" | head -1)
  fi
  DISPLAY="$display" xwd -id "$target" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
catalog=60,76
tasks=60,108
settings=60,236
setup=60,204
shoot_steps settings-top en "$settings"
shoot_steps settings-developer en "$settings" 380,487 wheel:6
shoot_steps settings-api-keys-en en "$settings" wheel:14
shoot_steps settings-api-keys-zh zh "$settings" wheel:14
for lang in zh en; do
  shoot_steps "setup-welcome-$lang" "$lang" "$setup"
  shoot_steps "setup-done-$lang" "$lang" "$setup" key:Return
done
# A guest has no cloud account: its catalogue and the Tasks screen's cloud lists say where they
# come from, and ask the cloud nothing.
for lang in en zh; do
  shoot_steps "catalog-guest-$lang" "$lang" "$catalog"
  shoot_steps "tasks-guest-$lang" "$lang" "$tasks"
done
# Qt's own file dialog (the chat's attach button) in the Chinese interface.
grab_name='^Attach image or file$' shoot_steps chat-file-dialog-zh zh 432,773

# The pipeline-settings screen's pricing, categories and brands tabs, drawn by a program of the
# test tree over a fake cloud (the program's own cloud address cannot be pointed at one).
cmake --preset dev >/dev/null
cmake --build --preset dev --target zd_screenshots_pipeline >/dev/null
DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  env $(home_env "$work/pipeline") build/dev/tests/screenshots/zd_screenshots_pipeline "$out"

# The Tasks screen: a program of the tests draws its states (a form, a pipeline, a running
# pipeline, a run with its figures, a run whose script prints coloured lines, a refused run with
# its log in both languages, both sheets) over a stand-in cloud and task script.
cmake --preset dev >/dev/null
cmake --build --preset dev --target zd_tasks_screenshots >/dev/null
mkdir -p -m 700 "$work/tasks-run"
env XDG_RUNTIME_DIR="$work/tasks-run" DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  "$PWD/build/dev/tests/gui/zd_tasks_screenshots" "$out"

# The self-hosted stores section and its sheets, each on a fresh home; the push script is a
# small stand-in that prints what a push prints and exits with $PUSH_EXIT.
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
# preview <name> <exit code of the push script, or -> <scene words...>
preview() {
  local name=$1 code=$2 home="$work/$1"
  shift 2
  mkdir -p -m 700 "$home/run"
  if [ "$code" != - ]; then push_script "$home"; fi
  env $(home_env "$home") DISPLAY="$display" QT_QPA_PLATFORM=xcb PUSH_EXIT="$code" "$preview" "$@" "$out/$name.png"
}
preview selfhosted-empty - selfhosted-empty
preview selfhosted-add-magento2 - selfhosted-add magento2
preview selfhosted-rows - selfhosted-rows
preview selfhosted-run-success 0 selfhosted-run
preview selfhosted-run-exit-3 3 selfhosted-run

# The chat screen, which the program opens first, on a fresh guest home: the welcome view, the
# banner while no browser extension is connected to the program's bridge, and the chip naming
# the guest's built-in model over its row without a llama-server.
home="$work/chat"
bridge_home "$home"
shoot chat-welcome "$home"

# The chat screen's live states, from the widget test over a scripted model, and the banner
# while the bridge server starts (over in a blink for the real program: no time to grab it).
cmake --preset dev >/dev/null
cmake --build --preset dev --target zd_test_gui >/dev/null
ZD_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
  build/dev/tests/gui/zd_test_gui --gtest_filter='ChatViewTest.Screenshots:ChatModelSectionsTest.Screenshots' >/dev/null

echo "screenshots written to $out"
