#!/usr/bin/env bash
# The Debian package as a user meets it. Made from the binaries already built and checked
# by lintian; installed with apt-get into this machine (a disposable one: CI's); its menu
# entry and metainfo validated; then a new user with an empty home folder starts it under
# Xvfb: the first-run window creates the register, the login follows, a type and a record
# are added. Nothing may be written outside that user's home; the package and the user are
# removed at the end.
# Usage: test_package.sh BUILD_DIR DESKTOP_ID
source "$(dirname "$0")/../e2e/lib.sh"
build=$(cd "$1" && pwd)
desktop_id=$2
skip() {
  echo "SKIP: $*"
  exit 77
}

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || skip "installing a package needs root or sudo without a password"
  as_root=(sudo -n)
fi
if dpkg-query -W -f='${Status}' dossiva 2>/dev/null | grep -q 'install ok installed'; then
  skip "a dossiva package is installed on this machine already; it is left alone"
fi

E2E_WORK=$(mktemp -d)
chmod 755 "$E2E_WORK"
user=dossiva-e2e-$$
home=$E2E_WORK/home
installed=""
remove_package() {
  installed=""
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 dossiva \
    >"$build/package-remove.log" 2>&1
}
cleanup() {
  [ -n "${E2E_PID:-}" ] && "${as_root[@]}" kill "$E2E_PID" 2>/dev/null
  # Gone before the next test starts one (see e2e_xvfb).
  [ -n "${E2E_XVFB:-}" ] && e2e_stop_xvfb
  if id "$user" >/dev/null 2>&1; then
    # The program ends with its window gone; then nothing of the user's is left running.
    for i in $(seq 1 50); do
      pgrep -u "$user" >/dev/null || break
      sleep 0.1
    done
    "${as_root[@]}" userdel "$user" >/dev/null 2>&1
  fi
  [ -n "$installed" ] && remove_package
  [ -n "${E2E_KEEP:-}" ] || "${as_root[@]}" rm -rf "$E2E_WORK"
}
trap cleanup EXIT

# --- the package, from what is built ---
cmake --build "$build" --target package >"$build/package-build.log" 2>&1 \
  || { tail -n 20 "$build/package-build.log"; e2e_fail "the package could not be made"; }
deb=$(ls -t "$build"/dossiva_*.deb | head -n 1)
[ -f "$deb" ] || e2e_fail "no package in $build"
echo "package: $deb ($(stat -c %s "$deb") bytes)"
lintian --fail-on error "$deb" 2>/dev/null \
  || e2e_fail "lintian reports errors"

# --- installed as apt installs it; the desktop's files pass their validators ---
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "$deb" >"$build/package-install.log" 2>&1 \
  || { tail -n 20 "$build/package-install.log"; e2e_fail "apt-get could not install the package"; }
installed=yes
desktop-file-validate "/usr/share/applications/$desktop_id.desktop" || e2e_fail "desktop-file-validate"
appstreamcli validate "/usr/share/metainfo/$desktop_id.metainfo.xml" >/dev/null \
  || e2e_fail "appstreamcli validate"
for program in /usr/bin/dossiva /usr/bin/dossiva-db /usr/libexec/dossiva/dossiva-scan; do
  [ -x "$program" ] || e2e_fail "$program is not installed"
  ldd "$program" | grep -q "not found" && e2e_fail "$program misses a library: $(ldd "$program" | grep 'not found')"
done
for file in /usr/share/dossiva/File.Kbr /usr/share/dossiva/Readme.txt \
  "/usr/share/icons/hicolor/scalable/apps/$desktop_id.svg" "/usr/share/icons/hicolor/48x48/apps/$desktop_id.png" \
  /usr/share/man/man1/dossiva.1.gz /usr/share/man/man1/dossiva-db.1.gz; do
  [ -f "$file" ] || e2e_fail "$file is not installed"
done

# --- a new user with an empty home folder, no runtime folder of its own ---
mkdir -m 700 "$home"
"${as_root[@]}" useradd --no-create-home --home-dir "$home" --shell /bin/sh --user-group "$user" \
  || e2e_fail "could not make the user $user"
"${as_root[@]}" chown "$user:" "$home"
E2E_DB=$home/.local/share/Dossiva/Data/File.Mdb
# Starts the installed program as the new user; its pid is E2E_PID.
launch_as_user() {
  local i
  : >"$E2E_WORK/pid"
  # The shell tells its pid before it becomes the program: the one to stop at the end.
  "${as_root[@]}" runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 DISPLAY="$DISPLAY" sh -c 'cd && echo $$ && exec dossiva' >"$E2E_WORK/pid" 2>>"$E2E_WORK/dossiva.log" &
  for i in $(seq 1 50); do
    [ -s "$E2E_WORK/pid" ] && break
    sleep 0.1
  done
  E2E_PID=$(head -n 1 "$E2E_WORK/pid")
}

e2e_xvfb
started=$(date +%s)
touch "$E2E_WORK/started"
e2e_start_by launch_as_user

# --- first run: the register with its first account, typed as the window asks ---
first=$(e2e_window "^创建档案数据库\$" 20) || e2e_fail "no first-run window"
xdotool search --onlyvisible --name "^网络路径错误\$" >/dev/null 2>&1 && e2e_fail "the network path warning came up"
# A second start meanwhile hands over to it and ends at once.
second_started=$(date +%s%N)
"${as_root[@]}" runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
  LANG=C.UTF-8 DISPLAY="$DISPLAY" sh -c 'cd && exec dossiva' >>"$E2E_WORK/dossiva.log" 2>&1 \
  || e2e_fail "the second start failed"
[ $((($(date +%s%N) - second_started) / 1000000)) -lt 3000 ] || e2e_fail "the second start took too long"
[ "$(xdotool search --onlyvisible --name "^创建档案数据库\$" | wc -l)" -eq 1 ] || e2e_fail "a second first-run window"
e2e_focus "$first"
e2e_type "boss"; e2e_key Return
e2e_type "pass1"; e2e_key Return
e2e_type "pass1"; e2e_key Return
e2e_no_window "^创建档案数据库\$" 10 || e2e_fail "the first-run window stayed"
[ -f "$E2E_DB" ] || e2e_fail "no register in the user's data folder"
[ "$(stat -c %a "$(dirname "$(dirname "$E2E_DB")")")" = 700 ] || e2e_fail "the data folder is open to others"
[ "$(stat -c %a "$E2E_DB")" = 600 ] || e2e_fail "the register is open to others"

# --- the login lists the new account; then a type and a record ---
login=$(e2e_window "登录窗口" 15) || e2e_fail "no login window after the first run"
e2e_focus "$login"
e2e_key Tab
e2e_type "pass1"; e2e_key Return
E2E_MAIN=$(e2e_window "^Tessaro\$" 20) || e2e_fail "no main window after the login"
# The task bar's view of it: the window class, the desktop entry, an icon.
xprop -id "$E2E_MAIN" WM_CLASS | grep -q '"dossiva", "Dossiva"' || e2e_fail "window class: $(xprop -id "$E2E_MAIN" WM_CLASS)"
grep -qx "StartupWMClass=Dossiva" "/usr/share/applications/$desktop_id.desktop" \
  || e2e_fail "the menu entry does not name the window class"
xprop -id "$E2E_MAIN" _NET_WM_ICON | grep -q "Icon" || e2e_fail "the window has no icon"
sleep 1
e2e_focus "$E2E_MAIN"
e2e_key Escape # the tip of the day, when it came up
e2e_key F3
types=$(e2e_window "^档案类型管理\[添加、删除\]\$" 10) || e2e_fail "F3 did not open the types window"
e2e_focus "$types"
e2e_key alt+a
sleep 0.3
e2e_type "Letters"
e2e_key Return
e2e_expect "the new type" 'SELECT "Name" FROM "Catalog";' "Letters"
e2e_key Escape Escape
e2e_no_window "^档案类型管理" 5 || e2e_fail "Escape did not close the types window"
add=$(e2e_add_window Letters) || exit 1
e2e_focus "$add"
e2e_type "L-001"
e2e_key Return Tab
e2e_type "First letter"
e2e_click "$add" 432 28
e2e_expect "the saved record" 'SELECT "档案号" || "|" || "文件说明" || "|" || "Name" FROM "Detail";' \
  "L-001|First letter|Letters"

# --- where things went: the user's folders only ---
[ "$(awk -F= '$1 == "Path" { print $2 }' "$home/.config/Dossiva/dossiva.ini")" = "$E2E_DB" ] \
  || e2e_fail "Data/Path does not name the new register"
ls "$home/.cache/Dossiva/runtime-"*/dossiva-*.lock >/dev/null 2>&1 \
  || e2e_fail "the single-instance lock is not in the user's own runtime folder"
"${as_root[@]}" kill "$E2E_PID"
for i in $(seq 1 50); do
  "${as_root[@]}" kill -0 "$E2E_PID" 2>/dev/null || break
  sleep 0.1
done
E2E_PID=""
# (Only what changed since the start: a user id may come again after an earlier test user.)
elsewhere=$("${as_root[@]}" find / /tmp /var/tmp /dev/shm /run -xdev -user "$user" -newer "$E2E_WORK/started" \
  ! -path "$home" ! -path "$home/*" -print 2>/dev/null | sort -u)
[ -z "$elsewhere" ] || e2e_fail "written outside the user's home: $elsewhere"
echo "from the program's start to the saved record: $(($(date +%s) - started)) s"

# --- removed again, without a trace under /usr ---
remove_package || e2e_fail "apt-get could not remove the package, see $build/package-remove.log"
for left in /usr/bin/dossiva /usr/share/dossiva /usr/libexec/dossiva "/usr/share/applications/$desktop_id.desktop"; do
  [ -e "$left" ] && e2e_fail "$left is left after the removal"
done
e2e_pass
