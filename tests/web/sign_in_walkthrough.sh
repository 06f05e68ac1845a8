#!/usr/bin/env bash
# The test site as a program, and orbel-invoke signing in against it:
#   orbel-fake-site &  ORBLN_API_BASE=... orbel-invoke auth_login ...; auth_status
# The site is stopped by its process id. The token goes to the real credential
# store, so this runs inside scripts/test-env's keyring when no session bus is
# there yet.
set -euo pipefail
site_bin="$1"
invoke_bin="$2"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -x "${ORBEL_SOURCE_DIR:-}/scripts/test-env" ]; then
  exec "$ORBEL_SOURCE_DIR/scripts/test-env" "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orbel-walkthrough.XXXXXX")"
site_pid=""
cleanup() {
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$site_bin" --port-file "$work/port" >"$work/site.out" 2>"$work/site.log" &
site_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  sleep 0.05
done
port="$(cat "$work/port")"
echo "site on port $port"

export XDG_DATA_HOME="$work/data"
export ORBLN_API_BASE="http://127.0.0.1:$port/api/launcher/v1/"
# The test keyring is shared by every test of the run: start signed out.
"$invoke_bin" auth_logout >/dev/null
echo "signed out"

fail() {
  echo "FAIL: $*" >&2
  echo "--- site log" >&2
  cat "$work/site.log" >&2
  exit 1
}

login="$("$invoke_bin" auth_login '{"email":"a@b.c","password":"pw"}')" || fail "auth_login: $login"
echo "auth_login: $login"
grep -q '"email": "a@b.c"' <<<"$login" || fail "auth_login did not answer the user"

status="$("$invoke_bin" auth_status)" || fail "auth_status: $status"
echo "auth_status: $status"
grep -q '"logged_in":true,"online":true,"user":{"avatar":null,"email":"a@b.c","id":1,"role":"membre","username":"a"}' <<<"$(tr -d ' \n' <<<"$status")" ||
  fail "auth_status did not report the user"

grep -q '"email": "a@b.c"' "$XDG_DATA_HOME/Orbel Launcher/settings.json" || fail "the user is not in settings.json"
# The site logs requests with the token masked.
grep -q 'authorization: \[masqué\]' "$work/site.log" || fail "the site log shows no masked token"
if grep -q 'Bearer demo-' "$work/site.log"; then fail "the site log shows the token"; fi

wrong="$("$invoke_bin" auth_login '{"email":"a@b.c","password":"nope"}')" && fail "a wrong password signed in"
grep -q '"code": "invalid_credentials"' <<<"$wrong" || fail "wrong password: $wrong"

"$invoke_bin" auth_logout >/dev/null
status="$("$invoke_bin" auth_status)"
grep -q '^{"logged_in":false}$' <<<"$(tr -d ' \n' <<<"$status")" || fail "still signed in after auth_logout: $status"
echo "ok"
