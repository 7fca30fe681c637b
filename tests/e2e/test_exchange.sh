#!/usr/bin/env bash
# The export as an operator drives it: the repository (F5), its menu (Alt+P) and "导出档案"
# (W), the whole register as CSV, a file name typed into the file dialog's name box, the
# message closed; the file's bytes are checked to the last one.
source "$(dirname "$0")/lib.sh"
program_source=$1
e2e_setup "$program_source"
# The file dialog opens in the home folder: a private one.
export HOME=$E2E_WORK/home
mkdir -p "$HOME"

"$E2E_PROGRAM/dossiva-db" sql "$E2E_DB" <<'SQL' || e2e_fail "could not prepare the register"
INSERT INTO "Catalog" VALUES ('文书');
INSERT INTO "Catalog" VALUES ('合同');
INSERT INTO "Detail" VALUES ('WS-1', '通知.doc', '含,逗号', '引"号', '文书');
INSERT INTO "Detail" VALUES ('WS-2', '', '多
行', '', '文书');
INSERT INTO "Detail" VALUES ('HT-1', '', '', '', '合同');
SQL
e2e_expect "the prepared register" 'SELECT "档案号" FROM "Detail" ORDER BY "档案号" COLLATE BINARY;' "HT-1 WS-1 WS-2"

# other_window CAPTION KNOWN_ID: the id of a visible window of that caption besides KNOWN_ID
# (the export window, its file dialog and its message share one caption).
other_window() {
  local i id
  for i in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "$2" | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# --- log in, the repository ---
e2e_login
sleep 1
e2e_focus "$E2E_MAIN"
# The tip of the day may have opened inside; Escape closes it.
e2e_key Escape
e2e_repository

# --- the menu: Alt+P, W ---
e2e_key alt+p
e2e_key w
export_window=$(e2e_window "^导出档案\$" 10) || e2e_fail "Alt+P, W did not open the export window"
e2e_focus "$export_window"

# No type is selected, so the whole register is chosen. From it Tab reaches the type box,
# then the CSV format, which Space chooses; Alt+E exports.
e2e_key Tab Tab space alt+e
dialog=$(other_window "^导出档案\$" "$export_window") || e2e_fail "Export opened no file dialog"
e2e_focus "$dialog"
# The proposed name is selected in the name box: typing replaces it.
e2e_key ctrl+a
e2e_type "register.csv"
e2e_key Return

out=$HOME/register.csv
for i in $(seq 1 50); do
  [ -f "$out" ] && break
  sleep 0.1
done
[ -f "$out" ] || e2e_fail "no file written as $out ($(ls "$HOME"))"
message=$(other_window "^导出档案\$" "$export_window") || e2e_fail "no message after the export"
e2e_focus "$message"
e2e_key Return
e2e_no_window "^导出档案\$" 5 || e2e_fail "the export window stayed open after its message"

# UTF-8 with its mark, one header row, CR LF, RFC 4180 quoting; types in the tree's order.
expected=$E2E_WORK/expected.csv
{
  printf '\xef\xbb\xbf'
  printf '%s\r\n' \
    '档案类型,档案号,文件名,文件说明,参考说明' \
    '合同,HT-1,,,' \
    '文书,WS-1,通知.doc,"含,逗号","引""号"' \
    "$(printf '文书,WS-2,,"多\n行",')"
} >"$expected"
cmp "$expected" "$out" >&2 || e2e_fail "the CSV differs: $(od -c "$out" | head -n 20)"

e2e_focus "$E2E_MAIN"
e2e_key ctrl+r
e2e_no_window "档案管理中心" 5 || e2e_fail "Ctrl+R did not close the repository"
e2e_pass
