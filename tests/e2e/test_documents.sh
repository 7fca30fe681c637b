#!/usr/bin/env bash
# A document found by what it says: a record saved in the add window with a text file in
# GB18030 as its associated file is read in the background by the running program (through
# its reading helper) while the operator goes on; the tool finds it by a word of the file
# and by pinyin; the record deleted in the repository takes its text along.
source "$(dirname "$0")/lib.sh"
program_source=$1
e2e_setup "$program_source"

printf '市档案馆收到的合同\n第二行\n' | iconv -f utf-8 -t gb18030 >"$E2E_PROGRAM/File/contract.txt"
printf "INSERT INTO \"Catalog\" VALUES ('Contracts');\n" | "$E2E_PROGRAM/dossiva-db" sql "$E2E_DB" \
  || e2e_fail "could not add the type"

search() {
  "$E2E_PROGRAM/dossiva-db" search "$E2E_DB" "$@" | tr '\t\n' ': ' | sed 's/ *$//'
}

e2e_login
e2e_focus "$E2E_MAIN"
e2e_key Escape

# --- a record with the file (a name relative to the File folder), saved ---
add=$(e2e_add_window Contracts) || exit 1
e2e_focus "$add"
e2e_type "C-001"
e2e_key Tab
e2e_type "contract.txt"
e2e_key Tab
e2e_type "Lease"
e2e_click "$add" 432 28
e2e_expect "the saved record" 'SELECT "档案号" || "|" || "文件名" FROM "Detail";' "C-001|contract.txt"
# The program reads it by itself, soon after the save (a helper process is started for it:
# on a busy machine that takes a moment).
for i in $(seq 1 100); do
  [ "$(e2e_sql 'SELECT "Status" FROM "DocumentQueue";')" = "read" ] && break
  sleep 0.2
done
e2e_expect "the file read" 'SELECT "Status" FROM "DocumentQueue";' "read"
e2e_expect "its text stored by page" 'SELECT "Page" || "|" || "Text" FROM "DocumentText";' "1|市档案馆收到的合同 第二行"
e2e_key Escape
e2e_no_window "添加新文件" 5 || e2e_fail "Escape did not close the add window"

[ "$(search 合同 --documents)" = "Contracts:C-001" ] || e2e_fail "the tool did not find a word of the file"
[ "$(search dag --documents)" = "Contracts:C-001" ] || e2e_fail "the tool did not find the file by pinyin"
[ -z "$(search dag)" ] || e2e_fail "the tool looked in the documents unasked"

# --- the search window with 文件内容 ticked: the tree keeps the record ---
e2e_focus "$E2E_MAIN"
e2e_key ctrl+s
form=$(e2e_window "^档案查询模块\$" 10) || e2e_fail "Ctrl+S did not open the search window"
e2e_focus "$form"
e2e_type "danganguan"
e2e_key shift+Tab space alt+s
e2e_no_window "^档案查询模块\$" 5 || e2e_fail "the search did not close the search window"

# --- the record deleted: its text goes with it ---
e2e_focus "$E2E_MAIN"
e2e_key Home Down Right Down
# The detail pane shows the page and the passage where the document matched.
E2E_SHOTS=$(cd "$program_source/.." && pwd)/e2e-shots e2e_screenshot documents-pane
e2e_key ctrl+d
question=$(e2e_window "档案删除后将不能恢复!" 10) || e2e_fail "Ctrl+D asked nothing"
e2e_focus "$question"
e2e_key alt+y
# (The sqlcipher tool lacks the register's collation: no reading through its indexes.)
e2e_expect "the record deleted" 'SELECT "档案号" || "文件名" FROM "Detail";' ""
e2e_expect "its text deleted with it" 'SELECT "Record" || "Text" FROM "DocumentText";' ""
e2e_expect "its queue entry too" 'SELECT "Record" || "Status" FROM "DocumentQueue";' ""
e2e_pass
