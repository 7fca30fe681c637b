#!/usr/bin/env bash
# Backups as a user meets them: the first login of the day leaves an automatic backup in
# the program's backup folder; 数据维护 backs the register up into a chosen folder; a
# type added later is gone again after restoring that backup, the replaced register kept
# beside it under a dated name.
source "$(dirname "$0")/lib.sh"
program_source=$1
e2e_setup "$program_source"

has() { compgen -G "$1" >/dev/null; }

# dialog_path CAPTION PATH: types PATH into the file dialog of that caption and confirms.
dialog_path() {
  local dialog
  dialog=$(e2e_window "$1" 10) || e2e_fail "no dialog \"$1\""
  e2e_focus "$dialog"
  e2e_key ctrl+a
  e2e_type "$2"
  e2e_key Return
}

answer() {
  local box
  box=$(e2e_window "$1" 20) || e2e_fail "no message \"$1\""
  e2e_focus "$box"
  e2e_key "$2"
}

e2e_login
e2e_eventually 20 has "$E2E_PROGRAM/Backup/File-auto-*.Mdb" || e2e_fail "no automatic backup after the login"

backups=$E2E_WORK/backups
mkdir -p "$backups"
e2e_focus "$E2E_MAIN"
e2e_key alt+d b
dialog_path "请选择备份文件夹" "$backups"
answer "^数据备份\$" Return
backup=$(ls "$backups"/File-*.Mdb 2>/dev/null | head -n 1)
[ -n "$backup" ] || e2e_fail "no backup in the chosen folder"
"$E2E_PROGRAM/dossiva-db" verify "$backup" >/dev/null || e2e_fail "the backup does not verify"

printf 'INSERT INTO "Catalog" VALUES (%s);' "'后来的'" | "$E2E_PROGRAM/dossiva-db" sql "$E2E_DB" \
  || e2e_fail "could not add a type"
e2e_focus "$E2E_MAIN"
e2e_key alt+d r
dialog_path "请选择要恢复的备份文件" "$backup"
answer "^确认恢复\$" y
answer "^数据恢复\$" Return
e2e_expect "the restored register" 'SELECT count(*) FROM "Catalog";' 0
has "$E2E_PROGRAM/Data/File-replaced-*.Mdb" || e2e_fail "the replaced register was not kept"
e2e_pass
