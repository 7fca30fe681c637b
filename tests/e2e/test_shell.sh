#!/usr/bin/env bash
# From the login to the main window: splash, main window "Tessaro", tip of the day at the
# first start with the whole toolbar shown, the about box on F12, F9 answered No then Yes;
# with the tip box cleared the next start shows no tip. Leaves a screenshot of the main
# window with its tip window in the build folder (e2e-shots/).
source "$(dirname "$0")/lib.sh"
program_source=$1
e2e_setup "$program_source"
E2E_SHOTS=$(cd "$program_source/.." && pwd)/e2e-shots

# log_in: starts the program and logs in as admin with the right password.
log_in() {
  e2e_start
  local login
  login=$(e2e_window "登录窗口") || e2e_fail "no login window"
  e2e_focus "$login"
  e2e_key Tab
  e2e_type "$E2E_PASSWORD"
  e2e_key Return
}

# answer_exit KEY: F9 in the main window, then KEY in the confirmation box. Esc first does
# nothing: a Yes/No question has no Esc answer.
answer_exit() {
  e2e_focus "$main"
  e2e_key F9
  local box
  box=$(e2e_window "^请确认...\$" 10) || e2e_fail "no exit confirmation"
  e2e_focus "$box"
  e2e_key Escape
  e2e_window "^请确认...\$" 1 >/dev/null || e2e_fail "Esc answered the exit confirmation"
  e2e_key "$1"
  e2e_no_window "^请确认...\$" 5 || e2e_fail "the exit confirmation did not close"
}

# --- first start: splash, then the main window with the tip of the day ---
log_in
e2e_window "^Dossiva\$" 5 >/dev/null || e2e_fail "no splash screen after the login"
main=$(e2e_window "^Tessaro\$" 15) || e2e_fail "no main window after the splash"
e2e_no_window "^Dossiva\$" 5 || e2e_fail "the splash stayed up beside the main window"
e2e_focus "$main"
# The tip window's loading ticks its box, which stores "1".
for i in $(seq 1 30); do
  [ "$(e2e_setting Options 'Show%20Tips%20at%20Startup')" = 1 ] && break
  sleep 0.1
done
[ "$(e2e_setting Options 'Show%20Tips%20at%20Startup')" = 1 ] || e2e_fail "no tip window at the first start"
sleep 0.5
e2e_screenshot shell-main-tip

# --- the first-run size shows the whole toolbar: Help (blue) and Exit (door) are drawn, not
# hidden behind the overflow arrow ---
width=$(xwininfo -id "$main" | awk '/Width:/ { print $2 }')
[ "$width" -gt 433 ] || e2e_fail "the first-run main window is ${width} px wide, no wider than the default"
help_pixels=$(e2e_colour_pixels "$main" "#2f7fd1" 160) || e2e_fail "no screenshot of the main window"
exit_pixels=$(e2e_colour_pixels "$main" "#a5794f" 160) || e2e_fail "no screenshot of the main window"
[ "$help_pixels" -gt 20 ] || e2e_fail "toolbar position 11 (Help) is not shown ($help_pixels pixels)"
[ "$exit_pixels" -gt 20 ] || e2e_fail "toolbar position 12 (Exit) is not shown ($exit_pixels pixels)"

# --- F12: the about box; Escape closes it ---
e2e_focus "$main"
e2e_key F12
about=$(e2e_window "^关于系统\$" 10) || e2e_fail "F12 did not open the about box"
e2e_focus "$about"
e2e_key Escape
e2e_no_window "^关于系统\$" 5 || e2e_fail "the about box did not close"

# --- clear the tip box (Alt+S in the tip window) and close the tip with Ctrl+F4 ---
e2e_focus "$main"
e2e_key ctrl+Tab
e2e_key alt+s
for i in $(seq 1 30); do
  [ "$(e2e_setting Options 'Show%20Tips%20at%20Startup')" = 0 ] && break
  sleep 0.1
done
[ "$(e2e_setting Options 'Show%20Tips%20at%20Startup')" = 0 ] || e2e_fail "clearing the tip box did not store 0"
# Ctrl+F4 closes it, as in every inner window: Alt+S afterwards ticks no box.
e2e_key ctrl+F4
sleep 0.5
e2e_key ctrl+Tab alt+s
sleep 0.5
[ "$(e2e_setting Options 'Show%20Tips%20at%20Startup')" = 0 ] || e2e_fail "Ctrl+F4 did not close the tip window"

# --- F9 then No (N) keeps it running; F9 then Yes ends it and stores the geometry ---
answer_exit n
sleep 0.5
e2e_running || e2e_fail "answering No ended the program"
e2e_window "^Tessaro\$" 2 >/dev/null || e2e_fail "answering No closed the main window"
[ -z "$(e2e_setting Settings MainWidth Dossiva)" ] || e2e_fail "geometry stored although the close was cancelled"
answer_exit Return
e2e_wait_exit 10 || e2e_fail "answering Yes did not end the program"
for key in MainLeft MainTop MainWidth MainHeight; do
  value=$(e2e_setting Settings "$key" Dossiva)
  [[ "$value" =~ ^[0-9]+$ ]] || e2e_fail "$key not stored as a number (\"$value\")"
done
[ "$(e2e_setting Settings MainWidth Dossiva)" -gt 3000 ] || e2e_fail "implausible stored width"

# --- second start: the cleared box means no tip window ---
log_in
main=$(e2e_window "^Tessaro\$" 15) || e2e_fail "no main window at the second start"
e2e_focus "$main"
sleep 1
[ "$(e2e_setting Options 'Show%20Tips%20at%20Startup')" = 0 ] || e2e_fail "a tip window opened although its box was cleared"
answer_exit Return
e2e_wait_exit 10 || e2e_fail "the second run did not end"

e2e_pass
