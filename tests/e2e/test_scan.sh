#!/usr/bin/env bash
# Scanning a page into a new record as an operator does it: in the add window the scan
# picture opens the scanning window; Ctrl+C scans from SANE's test device, Ctrl+S saves the
# page as BMP into the File folder, Ctrl+X closes and the path lands in the file-name
# field; saving the record stores it. Checked through the register and the saved file.
source "$(dirname "$0")/lib.sh"
program_source=$1
e2e_setup "$program_source"
# The tests' scanner configuration: only the test backend, one device.
export SANE_CONFIG_DIR
SANE_CONFIG_DIR=$(cd "$(dirname "$0")/../fixtures/sane" && pwd)

# --- log in ---
e2e_login
main=$E2E_MAIN
sleep 1
e2e_focus "$main"
e2e_key Escape # the tip of the day, when it opened

# --- a type to file the page under ---
e2e_key F3
types=$(e2e_window "^档案类型管理\[添加、删除\]\$" 10) || e2e_fail "F3 did not open the types window"
e2e_focus "$types"
e2e_key alt+a
sleep 0.3
e2e_type "Scans"
e2e_key Return
e2e_expect "the new type" 'SELECT "Name" FROM "Catalog";' "Scans"
e2e_key Escape Escape
e2e_no_window "^档案类型管理" 5 || e2e_fail "Escape did not close the types window"

# --- the add window under that type ---
add=$(e2e_add_window Scans) || exit 1
e2e_focus "$add"
e2e_type "S-001"

# --- the scan picture, right of the file chooser beside the file-name field ---
e2e_click "$add" 440 60
scan=$(e2e_window "^进行扫描档案入库 ：-) Scan Files To Cabinet\$" 10) \
  || e2e_fail "the scan picture did not open the scanning window"
e2e_focus "$scan"
e2e_key ctrl+c

# Saving is possible once the page is in; until then Ctrl+S does nothing.
save=""
for i in $(seq 1 30); do
  e2e_focus "$scan"
  e2e_key ctrl+s
  save=$(e2e_window "^保存图像文件\$" 1) && break
done
[ -n "$save" ] || e2e_fail "Ctrl+S did not open the save dialog after the scan"
e2e_screenshot scan-save
e2e_focus "$save"
# The dialog starts in the File folder; a name without extension gets ".bmp".
e2e_type "page-one"
e2e_key Return
e2e_no_window "^保存图像文件\$" 5 || e2e_fail "the save dialog stayed"
target="$E2E_PROGRAM/File/page-one.bmp"
for i in $(seq 1 20); do
  [ -s "$target" ] && break
  sleep 0.2
done
[ -s "$target" ] || e2e_fail "no page-one.bmp in the File folder"
e2e_screenshot scan-window
[ "$(head -c 2 "$target")" = "BM" ] || e2e_fail "the saved page is not a BMP file"
if command -v identify >/dev/null; then
  identify "$target" | grep -q " BMP3\? 472x590 " || e2e_fail "the saved page is not a 472x590 BMP: $(identify "$target")"
fi

# --- closing hands the path to the add window; saving the record stores it ---
e2e_focus "$scan"
e2e_key ctrl+x
e2e_no_window "^进行扫描档案入库" 5 || e2e_fail "Ctrl+X did not close the scanning window"
[ -n "$(e2e_setting ScanForm Left)" ] || e2e_fail "the scanning window's position was not stored"
e2e_focus "$add"
e2e_click "$add" 432 28
e2e_expect "the record with the scanned page" 'SELECT "档案号" || "|" || "文件名" || "|" || "Name" FROM "Detail";' \
  "S-001|$target|Scans"

e2e_pass
