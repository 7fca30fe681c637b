#!/usr/bin/env bash
# The repository as an operator meets it: a prepared register, F5 shows its types and
# records, a search narrows the tree, a delete answered No keeps the record and one
# answered Yes removes it from the file, refresh brings the whole tree back. Which record
# the keyboard reaches first under a type shows what the tree holds.
source "$(dirname "$0")/lib.sh"
program_source=$1
e2e_setup "$program_source"

numbers='SELECT "档案号" FROM "Detail" ORDER BY "档案号" COLLATE BINARY;'

# The register's text comparison is the program's own, so writes go through its tool.
"$E2E_PROGRAM/dossiva-db" sql "$E2E_DB" <<'SQL' || e2e_fail "could not prepare the register"
INSERT INTO "Catalog" VALUES ('Beta');
INSERT INTO "Catalog" VALUES ('Alpha');
INSERT INTO "Detail" VALUES ('A-1', 'a.doc', 'plain', '', 'Alpha');
INSERT INTO "Detail" VALUES ('A-2', '', 'the Needle here', '', 'Alpha');
INSERT INTO "Detail" VALUES ('A-3', '', 'plain too', '', 'Alpha');
INSERT INTO "Detail" VALUES ('B-1', '', '', 'needle', 'Beta');
SQL
e2e_expect "the prepared register" "$numbers" "A-1 A-2 A-3 B-1"

# first_record: the root, the first type (Alpha, types are sorted), opened (whether it was
# or not), its first record.
first_record() {
  e2e_focus "$main"
  e2e_key Home Down asterisk Down
}

# delete_selected ANSWER_KEYS: Ctrl+D and the answer to the question.
delete_selected() {
  e2e_key ctrl+d
  local question
  question=$(e2e_window "档案删除后将不能恢复!" 10) || e2e_fail "Ctrl+D asked nothing"
  e2e_focus "$question"
  e2e_key "$@"
  e2e_no_window "档案删除后将不能恢复!" 5 || e2e_fail "the question stayed open"
}

# --- log in ---
e2e_login
main=$E2E_MAIN
sleep 1
e2e_focus "$main"
# The tip of the day may have opened inside; Escape closes it.
e2e_key Escape

# --- F5: the repository ---
e2e_key F5
e2e_window "档案管理中心" 10 >/dev/null || e2e_fail "F5 did not open the repository"
sleep 1

# --- a search in another letter case: Enter moves to the button, Enter again searches ---
e2e_key ctrl+s
search=$(e2e_window "^档案查询模块\$" 10) || e2e_fail "Ctrl+S did not open the search window"
e2e_focus "$search"
e2e_type "NEEDLE"
e2e_key Return
e2e_window "^档案查询模块\$" 1 >/dev/null || e2e_fail "Enter in the text box started the search"
e2e_key Return
e2e_no_window "^档案查询模块\$" 5 || e2e_fail "the search window stayed open"
[ "$(e2e_setting SearchForm Left)" != "" ] || e2e_fail "the search window's position was not stored"

# Under Alpha only A-2 is left: No (the default, Enter) keeps it, Yes removes it.
first_record
delete_selected Return
e2e_expect "a delete answered No" "$numbers" "A-1 A-2 A-3 B-1"
first_record
delete_selected alt+y
e2e_expect "the record found by the search, deleted" "$numbers" "A-1 A-3 B-1"

# --- refresh: every record again, so the first under Alpha is A-1 ---
e2e_focus "$main"
e2e_key ctrl+f
first_record
delete_selected alt+y
e2e_expect "the first record after the refresh, deleted" "$numbers" "A-3 B-1"

# --- back to the main window ---
e2e_focus "$main"
e2e_key ctrl+r
e2e_no_window "档案管理中心" 5 || e2e_fail "Ctrl+R did not close the repository"
e2e_pass
