#!/usr/bin/env bash
# A PostgreSQL server of the tests' own: pg-server.sh start DIR | resume DIR | stop DIR.
# start: a new cluster in DIR (as the unprivileged user postgres when run as root), listening
# on a socket in DIR and on 127.0.0.1 at a free port, TLS with a certificate of a test CA;
# the superuser "tester" enters by the socket alone. DIR/server.env says how to reach it.
# resume: starts the server DIR already holds again, on its port, if it is not running.
# stop: stops the server at once and removes DIR.
set -euo pipefail
command="$1"
dir="$2"
bin="$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || dirname "$(command -v initdb)")"

as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

if [ "$command" = stop ]; then
  stop
  exit 0
fi

start_on() {
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start -o \
    "-p $1 -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c ssl=on \
     -c ssl_cert_file=$dir/tls/server.crt -c ssl_key_file=$dir/tls/server.key -c max_connections=200 \
     -c password_encryption=scram-sha-256" >/dev/null 2>&1
}

if [ "$command" = resume ] && [ -f "$dir/server.env" ]; then
  as_server "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1 && exit 0
  start_on "$(sed -n 's/^DOSSIVA_TEST_PGPORT=//p' "$dir/server.env")"
  exit $?
fi

# A server left by an interrupted run goes first.
stop
mkdir -p "$dir"
chmod 700 "$dir"
[ "$(id -u)" -eq 0 ] && chown postgres "$dir"

as_server "$bin/initdb" -D "$dir/data" -U tester -E UTF8 --locale=C.UTF-8 -N -A scram-sha-256 \
  --auth-local=trust >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }

# A CA of the test, and the server's certificate for 127.0.0.1 and localhost.
tls="$dir/tls"
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Dossiva test CA" \
  -keyout "$tls/ca.key" -out "$tls/ca.crt" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$tls/server.key" -out "$tls/server.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tls/ext.cnf"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
  -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.crt" >/dev/null 2>&1
# Another CA, which signed nothing of this server.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Other CA" \
  -keyout "$tls/other.key" -out "$tls/other.crt" >/dev/null 2>&1
chmod 600 "$tls"/*.key
[ "$(id -u)" -eq 0 ] && chown -R postgres "$tls"
chmod 644 "$tls"/*.crt

cat >"$dir/data/pg_hba.conf" <<HBA
local all tester trust
local all all scram-sha-256
host all all 127.0.0.1/32 scram-sha-256
HBA

for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
  if start_on "$port"; then
    cat >"$dir/server.env" <<ENV
DOSSIVA_TEST_PGHOST=$dir
DOSSIVA_TEST_PGPORT=$port
DOSSIVA_TEST_PGBIN=$bin
DOSSIVA_TEST_CA=$tls/ca.crt
DOSSIVA_TEST_OTHER_CA=$tls/other.crt
ENV
    chmod 644 "$dir/server.env"
    exit 0
  fi
done
cat "$dir/server.log" >&2 || true
echo "pg-server.sh: the server did not start" >&2
exit 1
