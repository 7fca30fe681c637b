#!/usr/bin/env bash
# Records and archive types as an operator meets them: a type added in the types window
# (F3), the repository (F5) with that type selected, Ctrl+N, a record typed and saved, the
# window closed and the tree rebuilt; the record modified (Ctrl+L); a second record closed
# with a taken number, then saved on closing; the type renamed with its records, then
# deleted with them. Between them, a clerk's run of records typed keyboard only. Checked
# through the register and window captions.
source "$(dirname "$0")/lib.sh"
program_source=$1
e2e_setup "$program_source"

sql() {
  e2e_sql "$1" | tr '\n' ' ' | sed 's/ *$//'
}

# types_window KEY: F3 from the main window's menu, Ctrl+C from the repository's.
types_window() {
  e2e_focus "$main"
  e2e_key "$1"
  types=$(e2e_window "^档案类型管理\[添加、删除\]\$" 10) || e2e_fail "$1 did not open the types window"
  e2e_focus "$types"
}

# The first item of the large-icon list.
click_first_type() {
  e2e_click "$types" 56 32
}

# --- log in ---
e2e_login
main=$E2E_MAIN
sleep 1
e2e_focus "$main"
# The tip of the day may have opened inside; Escape closes it.
e2e_key Escape

# --- a type: Alt+A, the name with blanks around (Alt+A again, its button disabled
# meanwhile, types nothing), Enter; Escape twice closes ---
types_window F3
e2e_key alt+a
sleep 0.3
e2e_type "  Contracts "
e2e_key alt+a alt+shift+s
e2e_key Return
e2e_expect "the new type" 'SELECT "Name" FROM "Catalog";' "Contracts"
e2e_key Escape Escape
e2e_no_window "^档案类型管理" 5 || e2e_fail "Escape did not close the types window"

# --- the repository, the type selected, Ctrl+N ---
add=$(e2e_add_window Contracts) || exit 1
e2e_focus "$add"
e2e_type "C-001"
e2e_key Return Tab
e2e_type "First contract"
# SaveAdd ("保存记录"), beside the number.
e2e_click "$add" 432 28
e2e_expect "the saved record" 'SELECT "档案号" || "|" || "文件说明" || "|" || "Name" FROM "Detail";' \
  "C-001|First contract|Contracts"
# Saved: the window waits for the next record, so Escape closes it without a question.
e2e_key Escape
e2e_no_window "添加新文件" 5 || e2e_fail "Escape did not close the add window"
[ -n "$(e2e_setting AddNew Left)" ] || e2e_fail "the add window's position was not stored"

# --- the rebuilt tree holds the record: select it and modify it ---
e2e_focus "$main"
e2e_key Home Down Right Down
e2e_key ctrl+l
modify=$(e2e_window "^正在 \[ Contracts \] 区，修改 \[ C-001 \] 档案\$" 10) \
  || e2e_fail "the record was not in the rebuilt tree, or Ctrl+L did not open the modify window"
e2e_focus "$modify"
e2e_key Tab Tab ctrl+a
e2e_type "Amended"
e2e_click "$modify" 432 28
e2e_no_window "修改 \[ C-001 \]" 5 || e2e_fail "saving did not close the modify window"
e2e_expect "the modified record" 'SELECT "档案号" || "|" || "文件说明" || "|" || "Name" FROM "Detail";' \
  "C-001|Amended|Contracts"

# --- closing the add window with a number that is taken: the warning comes alone, the
# window stays with the notes, and once the number is right, closing saves it all ---
add=$(e2e_add_window Contracts) || exit 1
e2e_focus "$add"
e2e_key Tab Tab Tab
e2e_type "Kept notes"
# The number box, then ExitB ("关闭返回").
e2e_click "$add" 150 28
e2e_type "c-001"
e2e_click "$add" 504 28
warning=$(e2e_window "^警告!\$" 10) || e2e_fail "closing with a taken number gave no warning"
e2e_no_window "^未保存\$" 1 || e2e_fail "the closing question stood under the duplicate warning"
e2e_focus "$warning"
e2e_key Return
e2e_no_window "^警告!\$" 5 || e2e_fail "the warning stayed"
e2e_no_window "^未保存\$" 1 || e2e_fail "the closing question came after the refused number"
e2e_window "添加新文件" 2 >/dev/null || e2e_fail "the add window closed with a refused number"
e2e_focus "$add"
e2e_type "C-002"
e2e_click "$add" 504 28
question=$(e2e_window "^未保存\$" 10) || e2e_fail "closing after an edit asked nothing"
e2e_focus "$question"
e2e_key Return
e2e_no_window "添加新文件" 5 || e2e_fail "Yes did not close the add window"
e2e_expect "the second record with its notes" 'SELECT "档案号" || "|" || "参考说明" FROM "Detail" ORDER BY rowid;' \
  "C-001| C-002|Kept notes"

# --- a clerk's run, keyboard only: the number, Tab on to the description, the notes, past
# the type to SaveAdd and Space, twice in a row; the same number again, in other letter
# case, is refused on leaving it; Ctrl+F4 and Ctrl+W close neither the window nor the
# repository behind it; Escape asks, No throws the refused number away ---
add=$(e2e_add_window Contracts) || exit 1
e2e_focus "$add"
for n in 3 4; do
  e2e_type "C-00$n"
  e2e_key Tab Tab
  e2e_type "Row $n"
  e2e_key Tab Tab Tab space
done
e2e_expect "two records in a row" 'SELECT "档案号" || "|" || "文件说明" FROM "Detail" ORDER BY rowid;' \
  "C-001|Amended C-002| C-003|Row 3 C-004|Row 4"
e2e_type "c-004"
e2e_key Tab
warning=$(e2e_window "^警告!\$" 10) || e2e_fail "the same number again gave no warning"
e2e_focus "$warning"
e2e_key Return
e2e_focus "$add"
e2e_key ctrl+F4 ctrl+w
e2e_window "添加新文件" 2 >/dev/null || e2e_fail "Ctrl+F4 or Ctrl+W closed the add window"
e2e_window "档案管理中心" 1 >/dev/null || e2e_fail "Ctrl+F4 or Ctrl+W closed the repository behind the add window"
e2e_key Escape
question=$(e2e_window "^未保存\$" 10) || e2e_fail "Escape after the refused number asked nothing"
e2e_focus "$question"
e2e_key alt+n
e2e_no_window "添加新文件" 5 || e2e_fail "No did not close the add window"

# --- rename the type: its records follow ---
types_window ctrl+c
click_first_type
e2e_key alt+m
sleep 0.3
e2e_key ctrl+a
e2e_type "Agreements"
e2e_key Return
e2e_expect "the renamed type" 'SELECT "Name" FROM "Catalog";' "Agreements"
e2e_expect "the records under the new name" 'SELECT "档案号" || "|" || "Name" FROM "Detail" ORDER BY rowid;' \
  "C-001|Agreements C-002|Agreements C-003|Agreements C-004|Agreements"

# --- delete it: the Delete key, the question (No is the default), Yes ---
click_first_type
e2e_key Delete
box=$(e2e_window "^确认\$" 10) || e2e_fail "the Delete key asked nothing"
e2e_focus "$box"
e2e_key Return
e2e_no_window "^确认\$" 5 || e2e_fail "the question stayed"
e2e_expect "the default answer kept the type" 'SELECT "Name" FROM "Catalog";' "Agreements"
e2e_focus "$types"
click_first_type
e2e_key Delete
box=$(e2e_window "^确认\$" 10) || e2e_fail "the Delete key asked nothing the second time"
e2e_focus "$box"
e2e_key alt+y
# (The sqlcipher tool lacks the register's collation: no reading through its indexes.)
e2e_expect "the deleted type" 'SELECT "Name" FROM "Catalog";' ""
e2e_expect "its record deleted with it" 'SELECT "档案号" || "文件说明" FROM "Detail";' ""
e2e_focus "$types"
e2e_key Escape
e2e_no_window "^档案类型管理" 5 || e2e_fail "Escape did not close the types window"
[ -n "$(e2e_setting Type Left)" ] || e2e_fail "the types window's position was not stored"
E2E_SHOTS=$(cd "$program_source/.." && pwd)/e2e-shots e2e_screenshot records-main
e2e_pass
