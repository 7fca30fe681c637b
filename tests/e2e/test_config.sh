#!/usr/bin/env bash
# Operators and configuration as a user meets them: the super account adds an operator who
# then logs in after a restart; that operator sets the company name and a desktop picture
# (status bar and background change), then points the program at a register in another
# folder (the menu's path line changes and the next save lands in that register).
source "$(dirname "$0")/lib.sh"
program_source=$1
e2e_setup "$program_source"

# shot NAME: the main window's area of the screen (menus popped up over it included).
shot() {
  local x y w h
  eval "$(xdotool getwindowgeometry --shell "$main")"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$E2E_WORK/$1.png" 2>/dev/null \
    || e2e_fail "no screenshot $1"
}

# differs A B GEOMETRY: true when the two shots differ inside the region (WxH+X+Y, gravity
# south-east or north-west as given by the fourth argument).
differs() {
  local a b
  a=$(convert "$E2E_WORK/$1.png" -gravity "$4" -crop "$3" +repage rgb:- | md5sum)
  b=$(convert "$E2E_WORK/$2.png" -gravity "$4" -crop "$3" +repage rgb:- | md5sum)
  [ "$a" != "$b" ]
}

company_is() {
  [ "$(e2e_sql "SELECT \"公司名称\" || '|' || \"桌面图片路径\" FROM \"Config\";")" = "$1" ]
}

operator_added() {
  # (The register's own collation is unknown to the sqlcipher tool: no text comparison there.)
  e2e_sql "SELECT \"UID\" || '|' || \"权限\" || '|' || \"PWD\" FROM \"User\";" | grep -q '^wang|可以修改|\$argon2id\$'
}

log_in() {
  e2e_start
  local login
  login=$(e2e_window "登录窗口") || e2e_fail "no login window"
  e2e_focus "$login"
  if [ -n "${2:-}" ]; then
    # Another account: the arrow picks it, a click goes to the password box.
    e2e_key "$2"
    e2e_click "$login" 190 51
  else
    e2e_key Tab
  fi
  e2e_type "$1"
  e2e_key Return
  main=$(e2e_window "^Tessaro\$" 20) || e2e_fail "no main window after the login"
  e2e_no_window "登录窗口" 5 || e2e_fail "the login window stayed"
  sleep 1
  e2e_focus "$main"
  # The tip of the day may have opened inside; Escape closes it.
  e2e_key Escape
}

quit() {
  e2e_focus "$main"
  e2e_key F9
  local box
  box=$(e2e_window "^请确认...\$" 10) || e2e_fail "no exit confirmation"
  e2e_focus "$box"
  e2e_key Return
  e2e_wait_exit 10 || e2e_fail "the program did not end"
}

# --- the super account adds "wang" with "可以修改" ---
log_in "$E2E_PASSWORD"
e2e_key alt+c e
sleep 1
e2e_type wang
e2e_key Return
e2e_type pw12
e2e_key Return
e2e_type pw12
e2e_key Return
e2e_key Down Down Return space
e2e_eventually 10 operator_added || e2e_fail "the operator was not added"
# Ctrl+R (返回首页) closes the window; the main window's menus and keys come back.
e2e_key ctrl+r
quit

# --- restart and log in as the new operator (second in the list) ---
log_in pw12 Down

# --- company name and desktop picture ---
picture=$E2E_WORK/desk.bmp
convert -size 320x240 xc:'#c03020' "BMP3:$picture" || e2e_fail "could not make a picture"
shot before-company
e2e_key F2
sleep 1
e2e_key ctrl+a
e2e_type "Acme Ltd"
e2e_key Down Down Down Down Down ctrl+a
e2e_type "$picture"
e2e_key alt+s
e2e_eventually 10 company_is "Acme Ltd|$picture" || e2e_fail "the company information was not stored"
sleep 0.5
shot after-company
differs before-company after-company 90x16+20+3 SouthEast || e2e_fail "the status bar's company panel did not change"
differs before-company after-company 200x120+0+0 Center || e2e_fail "the desktop picture did not appear"

# --- another register in another folder ---
share=$E2E_WORK/share
mkdir -p "$share"
printf 'boss1\n' | "$E2E_PROGRAM/dossiva-db" init "$share/File.Mdb" --user boss >/dev/null \
  || e2e_fail "could not make the second register"
e2e_focus "$main"
e2e_key alt+c
sleep 0.5
shot menu-before
e2e_key Escape Escape
e2e_key F8
net=$(e2e_window "^网络数据库配置\$" 10) || e2e_fail "F8 did not open the network database window"
e2e_focus "$net"
e2e_key ctrl+a
e2e_type "$share"
e2e_key Return
# The chosen register's own accounts: a login to it.
login=$(e2e_window "^登录窗口\$" 10) || e2e_fail "no login to the chosen register"
e2e_focus "$login"
e2e_key Tab
e2e_type "boss1"
e2e_key Return
e2e_no_window "^登录窗口\$" 10 || e2e_fail "the login to the chosen register stayed"
e2e_no_window "^网络数据库配置\$" 5 || e2e_fail "the network database window did not close"
e2e_no_window "^网络路径错误\$" 1 || e2e_fail "the new register was refused"
[ "$(e2e_setting Data Path)" = "$share/File.Mdb" ] || e2e_fail "Data/Path is \"$(e2e_setting Data Path)\""
e2e_focus "$main"
sleep 0.5
shot after-switch
# The new register has a company name and no picture of its own.
differs after-company after-switch 90x16+20+3 SouthEast || e2e_fail "the other register's company name stayed"
differs after-company after-switch 200x120+0+0 Center || e2e_fail "the other register's desktop picture stayed"
e2e_key alt+c
sleep 0.5
shot menu-after
e2e_key Escape Escape
differs menu-before menu-after 100%x60%+0+0 NorthWest || e2e_fail "the database path line did not change"

# The next action works on the chosen register: saving the company information there.
e2e_key F2
sleep 1
e2e_key ctrl+a
e2e_type "Shared Co"
e2e_key alt+s
box=$(e2e_window "^没有图片\$" 10) || e2e_fail "no message for the blank picture path"
e2e_focus "$box"
e2e_key Return
local_db=$E2E_DB
E2E_DB=$share/File.Mdb
e2e_eventually 10 company_is "Shared Co|" || e2e_fail "the save did not reach the chosen register"
E2E_DB=$local_db
company_is "Acme Ltd|$picture" || e2e_fail "the local register changed"
E2E_SHOTS=$(cd "$program_source/.." && pwd)/e2e-shots e2e_screenshot config-main
quit
e2e_pass
