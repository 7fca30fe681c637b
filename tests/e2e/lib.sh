# Shared steps of the end-to-end tests: the real dossiva binary under Xvfb, driven with
# xdotool, checked through window captions and the register file.
# Usage in a test:  source "$(dirname "$0")/lib.sh"; e2e_setup "$1"; ...; e2e_pass
set -u

e2e_fail() {
  echo "FAIL: $*" >&2
  [ -n "${E2E_WORK:-}" ] && [ -f "$E2E_WORK/dossiva.log" ] && tail -n 20 "$E2E_WORK/dossiva.log" >&2
  exit 1
}

e2e_pass() {
  echo "PASS: $(basename "$0")"
  exit 0
}

# e2e_setup PROGRAM_DIR [USER PASSWORD]
# A private copy of the program folder with a fresh register holding one super account,
# a private settings folder (Data/Path already pointing at the local register) and an Xvfb.
e2e_setup() {
  local source_dir=$1 user=${2:-admin} password=${3:-secret}
  E2E_WORK=$(mktemp -d)
  E2E_PROGRAM=$E2E_WORK/program
  E2E_DB=$E2E_PROGRAM/Data/File.Mdb
  E2E_USER=$user
  E2E_PASSWORD=$password
  export XDG_CONFIG_HOME=$E2E_WORK/config
  export XDG_RUNTIME_DIR=$E2E_WORK/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  mkdir -p "$E2E_PROGRAM"
  cp -r "$source_dir"/. "$E2E_PROGRAM"/
  rm -f "$E2E_DB"
  mkdir -p "$E2E_PROGRAM/Data" "$E2E_PROGRAM/File"
  printf '%s\n' "$password" | "$E2E_PROGRAM/dossiva-db" init "$E2E_DB" --user "$user" >/dev/null \
    || e2e_fail "could not create the register"
  mkdir -p "$XDG_CONFIG_HOME/Dossiva"
  printf '[Data]\nPath=%s\n' "$E2E_DB" > "$XDG_CONFIG_HOME/Dossiva/dossiva.ini"
  e2e_xvfb
  trap e2e_cleanup EXIT
}

# e2e_xvfb: starts an Xvfb (its pid is E2E_XVFB) and exports its DISPLAY; needs E2E_WORK.
e2e_xvfb() {
  # Xvfb picks a free display itself and writes its number once it is ready, so two runs
  # side by side never share one. A server still ending elsewhere can hold the number's
  # lock a moment after it let go of the socket: the new server then names the number and
  # quits, and the old one answers until it is gone. So it must be ours that answers.
  local display_file=$E2E_WORK/display i try
  for try in 1 2 3; do
    : >"$display_file"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >>"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_XVFB=$!
    for i in $(seq 1 100); do
      [ -s "$display_file" ] && break
      sleep 0.1
    done
    [ -s "$display_file" ] || e2e_fail "Xvfb did not start"
    export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
    sleep 0.2
    if e2e_alive "$E2E_XVFB" && xdpyinfo >/dev/null 2>&1; then
      unset QT_QPA_PLATFORM
      return 0
    fi
    e2e_stop_xvfb
  done
  e2e_fail "Xvfb does not answer on $DISPLAY"
}

# Whether the process runs (one that ended but was not waited for does not).
e2e_alive() {
  local state
  state=$(awk '/^State:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}

# Ends our Xvfb and waits until it is gone (a few seconds at most).
e2e_stop_xvfb() {
  local i
  kill "$E2E_XVFB" 2>/dev/null || return 0
  for i in $(seq 1 50); do
    e2e_alive "$E2E_XVFB" || break
    sleep 0.1
  done
  kill -9 "$E2E_XVFB" 2>/dev/null
  wait "$E2E_XVFB" 2>/dev/null
  return 0
}

e2e_cleanup() {
  [ -n "${E2E_PID:-}" ] && kill "$E2E_PID" 2>/dev/null
  # Gone before the next test starts one: see e2e_xvfb.
  [ -n "${E2E_XVFB:-}" ] && e2e_stop_xvfb
  [ -n "${E2E_KEEP:-}" ] || rm -rf "$E2E_WORK"
}

# e2e_start_by LAUNCH: runs LAUNCH, a function that starts the program in the background and
# sets E2E_PID; returns once the program shows a window or ended. A display that refuses the
# program (seen on busy two-core machines, the server having just answered) is reported, and
# the program launched once more on a new server.
e2e_start_by() {
  local try i before
  for try in 1 2; do
    : >>"$E2E_WORK/dossiva.log"
    before=$(wc -l <"$E2E_WORK/dossiva.log")
    "$1"
    for i in $(seq 1 100); do
      if ! e2e_alive "$E2E_PID"; then
        tail -n "+$((before + 1))" "$E2E_WORK/dossiva.log" | grep -q "could not connect to display" || return 0
        break
      fi
      [ -n "$(xdotool search --pid "$E2E_PID" 2>/dev/null | head -n 1)" ] && return 0
      sleep 0.1
    done
    e2e_alive "$E2E_PID" && return 0
    e2e_display_report >&2
    [ "$try" = 2 ] || { e2e_stop_xvfb; e2e_xvfb; }
  done
}

e2e_launch() {
  (cd "$E2E_PROGRAM" && exec ./dossiva) >>"$E2E_WORK/dossiva.log" 2>&1 &
  E2E_PID=$!
}

# Starts the program in the background; its pid is E2E_PID (see e2e_start_by).
e2e_start() {
  e2e_start_by e2e_launch
}

# What the display looked like when the program could not reach it.
e2e_display_report() {
  echo "the program could not reach $DISPLAY (our Xvfb $E2E_XVFB $(e2e_alive "$E2E_XVFB" && echo runs || echo ended))"
  ls -la /tmp/.X11-unix/ 2>&1
  grep "X11-unix/X${DISPLAY#:}\$" /proc/net/unix 2>&1
  xdpyinfo >/dev/null 2>&1 && echo "xdpyinfo answers now" || echo "xdpyinfo does not answer now"
  tail -n 5 "$E2E_WORK/xvfb.log" 2>/dev/null
}

# e2e_login: starts the program and logs in with the account of e2e_setup; the main
# window's id is then E2E_MAIN.
e2e_login() {
  e2e_start
  local login
  login=$(e2e_window "登录窗口") || e2e_fail "no login window"
  e2e_focus "$login"
  e2e_key Tab
  e2e_type "$E2E_PASSWORD"
  e2e_key Return
  E2E_MAIN=$(e2e_window "^Tessaro\$" 20) || e2e_fail "no main window after the login"
}

e2e_running() {
  kill -0 "$E2E_PID" 2>/dev/null
}

# e2e_wait_exit SECONDS: true when the program ended within the time.
e2e_wait_exit() {
  local i
  for i in $(seq 1 $(($1 * 10))); do
    e2e_running || { wait "$E2E_PID" 2>/dev/null; return 0; }
    sleep 0.1
  done
  return 1
}

# e2e_window CAPTION [SECONDS]: prints the id of a visible window whose caption holds CAPTION.
e2e_window() {
  local caption=$1 seconds=${2:-15} i id
  for i in $(seq 1 $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$caption" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# e2e_no_window CAPTION [SECONDS]: true when no visible window holds CAPTION after the time.
e2e_no_window() {
  local caption=$1 seconds=${2:-1} i
  for i in $(seq 1 $((seconds * 10))); do
    xdotool search --onlyvisible --name "$caption" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# e2e_focus WINDOW_ID: gives the window the keyboard.
e2e_focus() {
  xdotool windowraise "$1" 2>/dev/null
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.2
}

# e2e_type TEXT and e2e_key KEY...: typing into the focused window.
e2e_type() {
  xdotool type --delay 30 -- "$1"
  sleep 0.2
}

e2e_key() {
  xdotool key --delay 80 "$@"
  sleep 0.3
}

# e2e_click WINDOW_ID X Y: a left click at a point inside the window (pixels).
e2e_click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}

# e2e_sql STATEMENT: runs a statement against the register with the default database
# password and prints its rows.
e2e_sql() {
  printf "PRAGMA key='kqzpwvtrxmb';\nPRAGMA cipher_page_size = 4096;\n.headers off\n%s\n" "$1" |
    sqlcipher "$E2E_DB" 2>&1 | grep -v '^ok$'
}

# e2e_repository: from the main window, opens the repository (F5).
e2e_repository() {
  e2e_focus "$E2E_MAIN"
  e2e_key F5
  e2e_window "档案管理中心" 10 >/dev/null || e2e_fail "F5 did not open the repository"
  sleep 1
}

# e2e_add_window TYPE: opens the repository, selects its first type and opens the add
# window with Ctrl+N, which must be under TYPE; prints its id.
e2e_add_window() {
  e2e_repository
  e2e_key Home Down
  e2e_key ctrl+n
  e2e_window "^正在 \[ $1 \] 区，添加新文件\$" 10 || e2e_fail "Ctrl+N did not open the add window"
}

# e2e_eventually SECONDS COMMAND...: true once the command succeeds within the time.
e2e_eventually() {
  local seconds=$1 i
  shift
  for i in $(seq 1 $((seconds * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# e2e_expect WHAT SQL VALUE: waits (up to 4 s) until the register answers SQL with VALUE
# (rows joined by blanks); fails the test with WHAT otherwise.
e2e_expect() {
  local got i
  for i in $(seq 1 20); do
    got=$(e2e_sql "$2" | tr '\n' ' ' | sed 's/ *$//')
    [ "$got" = "$3" ] && return 0
    sleep 0.2
  done
  e2e_fail "$1: expected \"$3\", the register holds \"$got\""
}

# e2e_setting SECTION KEY [APP]: prints a stored setting.
e2e_setting() {
  local app=${3:-dossiva}
  awk -v section="[$1]" -v key="$2" -F= '
    $0 == section { inside = 1; next }
    /^\[/ { inside = 0 }
    inside && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$XDG_CONFIG_HOME/Dossiva/$app.ini" 2>/dev/null
}

# e2e_screenshot NAME: the whole screen as NAME.png in E2E_SHOTS (default: the work folder).
e2e_screenshot() {
  local dir=${E2E_SHOTS:-$E2E_WORK}
  mkdir -p "$dir"
  import -window root "$dir/$1.png" 2>/dev/null || xwd -root -silent | convert xwd:- "$dir/$1.png"
}

# e2e_colour_pixels WINDOW_ID COLOUR [ROWS]: how many pixels of the window (of its top ROWS
# rows, default all) have this colour, within 2 percent.
e2e_colour_pixels() {
  local shot=$E2E_WORK/colour-$$.png crop=""
  import -window "$1" "$shot" 2>/dev/null || return 1
  [ -n "${3:-}" ] && crop="-crop x$3+0+0 +repage"
  # shellcheck disable=SC2086
  convert "$shot" $crop -fuzz 2% -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
