#!/usr/bin/env bash
# Login on a fresh register: two wrong passwords then the right one; three wrong passwords
# end the program; a second start hands over to the first and ends at once.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"

# answer_box TITLE: waits for a message box with exactly this title and presses its button.
answer_box() {
  local box
  box=$(e2e_window "^$1\$" 10) || e2e_fail "no message box \"$1\""
  e2e_focus "$box"
  e2e_key Return
  e2e_no_window "^$1\$" 5 || e2e_fail "message box \"$1\" did not close"
  # No window manager here: give the keyboard back to the login window.
  [ -n "${login:-}" ] && xdotool search --onlyvisible --name "登录窗口" 2>/dev/null | grep -qx "$login" \
    && e2e_focus "$login"
  return 0
}

# --- wrong, wrong, right ---
e2e_start
login=$(e2e_window "登录窗口") || e2e_fail "no login window"
e2e_focus "$login"
e2e_key Tab            # from the account box to the password box
e2e_type "wrong1"; e2e_key Return
answer_box "登录"
e2e_type "wrong2"; e2e_key Return
answer_box "登录"
e2e_running || e2e_fail "the program ended after two wrong passwords"
e2e_type "secret"; e2e_key Return
e2e_no_window "^登录窗口\$" 10 || e2e_fail "the login window stayed after the right password"
xdotool search --onlyvisible --name "^登录失败\$" >/dev/null 2>&1 && e2e_fail "refused the right password"
if e2e_running; then
  e2e_window "Tessaro" 15 >/dev/null || e2e_fail "no main window after login"
  kill "$E2E_PID"; wait "$E2E_PID" 2>/dev/null
fi
[ -n "$(e2e_setting Login Left)" ] || e2e_fail "the login window's position was not stored"

# --- three wrong passwords end the program ---
e2e_start
login=$(e2e_window "登录窗口") || e2e_fail "no login window (second run)"
e2e_focus "$login"
e2e_key Tab
for attempt in 1 2; do
  e2e_type "bad$attempt"; e2e_key Return
  answer_box "登录"
done
e2e_type "bad3"; e2e_key Return
answer_box "登录"
answer_box "登录失败"
e2e_wait_exit 5 || e2e_fail "the program still runs after three wrong passwords"

# --- a second start hands over to the first ---
e2e_start
first_pid=$E2E_PID
login=$(e2e_window "登录窗口") || e2e_fail "no login window (third run)"
xmessage -name other "another program" &
other_pid=$!
other=$(e2e_window "^other\$" 10) || other=""
[ -n "$other" ] && e2e_focus "$other"
started=$(date +%s%N)
(cd "$E2E_PROGRAM" && ./dossiva) >>"$E2E_WORK/second.log" 2>&1
second_rc=$?
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
[ "$second_rc" -eq 0 ] || e2e_fail "the second start failed ($second_rc)"
[ "$elapsed_ms" -lt 1500 ] || e2e_fail "the second start took ${elapsed_ms} ms"
count=$(xdotool search --onlyvisible --name "登录窗口" 2>/dev/null | wc -l)
[ "$count" -eq 1 ] || e2e_fail "expected one login window, found $count"
sleep 0.5
# Raised: the login window now stands above the other program's window (top-most first).
if [ -n "$other" ]; then
  top=$(xwininfo -root -children | grep -oE "0x[0-9a-f]+" | grep -m1 -xE "$(printf '0x%x|0x%x' "$login" "$other")")
  [ "$top" = "$(printf '0x%x' "$login")" ] || e2e_fail "the first instance's login window was not raised"
fi
kill "$other_pid" 2>/dev/null
kill -0 "$first_pid" 2>/dev/null || e2e_fail "the first instance ended"
echo "second start ended after ${elapsed_ms} ms"
e2e_pass
