#!/usr/bin/env bash
# Team mode as an office meets it: the program on a register on a database server of the
# test's own. The operator admin (超级权限) logs in by name and password, adds a type and a
# record and finds the record in the rebuilt tree. The operator li logs in as 可以修改 and
# is lowered to 只能添加 on the server meanwhile: the server refuses li the deletion and the
# record's details the program still offers, the record stays, and the lowest level still
# reads the tree.
source "$(dirname "$0")/lib.sh"
program_source=$1
e2e_setup "$program_source"

server=/tmp/dossiva-e2e-team-$$
pg="$(dirname "$0")/../server/pg-server.sh"
trap 'e2e_cleanup; bash "$pg" stop "$server"' EXIT
bash "$pg" start "$server" || e2e_fail "the database server did not start"
port=$(sed -n 's/^DOSSIVA_TEST_PGPORT=//p' "$server/server.env")
bin=$(sed -n 's/^DOSSIVA_TEST_PGBIN=//p' "$server/server.env")
printf 'secret\n' | "$E2E_PROGRAM/dossiva-db" init --server "postgresql://tester@/dossiva?host=$server&port=$port" \
  --user admin >/dev/null || e2e_fail "could not create the register on the server"
"$E2E_PROGRAM/dossiva-db" use "postgresql://127.0.0.1:$port/dossiva" >/dev/null \
  || e2e_fail "could not point the settings at the server"

# server_sql STATEMENT: the server's superuser on the register's database, rows printed.
server_sql() {
  "$bin/psql" -h "$server" -p "$port" -U tester -d dossiva -At -v ON_ERROR_STOP=1 -c "$1" 2>&1
}
server_sql 'CREATE ROLE li LOGIN PASSWORD $$pw2$$ IN ROLE "dossiva_可以修改"' >/dev/null \
  || e2e_fail "could not add the operator li"

# server_expect WHAT SQL VALUE: waits (up to 4 s) for the server to answer SQL with VALUE.
server_expect() {
  local got i
  for i in $(seq 1 20); do
    got=$(server_sql "$2" | tr '\n' ' ' | sed 's/ *$//')
    [ "$got" = "$3" ] && return 0
    sleep 0.2
  done
  e2e_fail "$1: expected \"$3\", the server holds \"$got\""
}

# login NAME PASSWORD: starts the program and logs in; the main window's id is then main.
login() {
  e2e_start
  local window
  window=$(e2e_window "登录窗口") || e2e_fail "no login window"
  e2e_focus "$window"
  e2e_key ctrl+a
  e2e_type "$1"
  e2e_key Tab
  e2e_type "$2"
  e2e_key Return
  main=$(e2e_window "^Tessaro\$" 20) || e2e_fail "no main window after $1 logged in"
  sleep 1
  e2e_focus "$main"
  # The tip of the day may have opened inside; Escape closes it.
  e2e_key Escape
}

# record_node: the root, the first type opened, its first record.
record_node() {
  e2e_focus "$main"
  e2e_key Home Down asterisk Down
}

# --- admin adds a type (F3) and a record (Ctrl+N in the repository) ---
login admin secret
e2e_key F3
types=$(e2e_window "^档案类型管理\[添加、删除\]\$" 10) || e2e_fail "F3 did not open the types window"
e2e_focus "$types"
e2e_key alt+a
e2e_type "Contracts"
e2e_key Return
server_expect "the new type" 'SELECT "Name" FROM dossiva."Catalog"' "Contracts"
e2e_key Escape Escape
e2e_no_window "^档案类型管理" 5 || e2e_fail "Escape did not close the types window"
E2E_MAIN=$main
add=$(e2e_add_window Contracts) || exit 1
e2e_focus "$add"
e2e_type "C-001"
e2e_key Return Tab
e2e_type "First contract"
e2e_click "$add" 432 28
server_expect "the saved record" \
  'SELECT "档案号" || $$|$$ || "文件说明" || $$|$$ || "Name" FROM dossiva."Detail"' "C-001|First contract|Contracts"
server_expect "the write's row in the trail, in admin's name" \
  'SELECT "Operator" FROM dossiva."Audit" WHERE "Kind" = $$record.add$$' "admin"
e2e_key Escape
e2e_no_window "添加新文件" 5 || e2e_fail "Escape did not close the add window"

# --- the rebuilt tree holds it: Ctrl+L opens it ---
record_node
e2e_key ctrl+l
modify=$(e2e_window "^正在 \[ Contracts \] 区，修改 \[ C-001 \] 档案\$" 10) \
  || e2e_fail "the record was not in the rebuilt tree"
e2e_focus "$modify"
e2e_key Escape
e2e_no_window "修改 \[ C-001 \]" 5 || e2e_fail "Escape did not close the modify window"
kill "$E2E_PID"
wait "$E2E_PID" 2>/dev/null

# --- li, lowered on the server while logged in: the server refuses the deletion ---
login li pw2
e2e_key F5
e2e_window "档案管理中心" 10 >/dev/null || e2e_fail "F5 did not open the repository for li"
sleep 1
record_node
server_sql 'UPDATE dossiva."User" SET "权限" = $$只能添加$$ WHERE "UID" = $$li$$' >/dev/null \
  || e2e_fail "could not lower li on the server"
e2e_key ctrl+d
question=$(e2e_window "档案删除后将不能恢复!" 10) || e2e_fail "Ctrl+D asked nothing"
e2e_focus "$question"
e2e_key alt+y
refusal=$(e2e_window "^Dossiva\$" 10) || e2e_fail "no message when the server refused the deletion"
server_expect "the record the server kept" 'SELECT "档案号" FROM dossiva."Detail"' "C-001"
e2e_focus "$refusal"
e2e_key Return
e2e_no_window "^Dossiva\$" 5 || e2e_fail "the refusal's message did not close"

# --- the lowest level reads the tree again (Ctrl+F); the program, still taking li for
# 可以修改, reads the selected record's details, which the server refuses too; the add
# window opens under the record's type ---
e2e_focus "$main"
e2e_key ctrl+f
sleep 1
record_node
refusal=$(e2e_window "^Dossiva\$" 10) || e2e_fail "the lowest level's tree did not hold the record"
e2e_focus "$refusal"
e2e_key Return
e2e_no_window "^Dossiva\$" 5 || e2e_fail "the second refusal's message did not close"
e2e_focus "$main"
e2e_key ctrl+n
e2e_window "^正在 \[ Contracts \] 区，添加新文件\$" 10 >/dev/null || e2e_fail "Ctrl+N did not open the add window for li"
e2e_pass
