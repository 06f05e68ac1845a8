#!/usr/bin/env bash
# The install road by hand, as README.md walks it: orbel-fake-site with its
# demonstration catalogue, game folders with their marker files, then
# orbel-invoke install_project for each kind of project. The site is
# stopped by its process id.
set -euo pipefail
site_bin="$1"
invoke_bin="$2"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -x "${ORBEL_SOURCE_DIR:-}/scripts/test-env" ]; then
  exec "$ORBEL_SOURCE_DIR/scripts/test-env" "$0" "$@"
fi

w="$(mktemp -d "${TMPDIR:-/tmp}/orbel-install-walk.XXXXXX")"
site_pid=""
cleanup() {
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
  fi
  rm -rf "$w"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# field JSON-TEXT PYTHON-EXPRESSION: a value read from JSON text (bound to j).
field() { python3 -c 'import json,sys; j=json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"; }

export XDG_DATA_HOME="$w/data" HOME="$w/home"
mkdir -p "$w/fivem-server" "$w/gta5/update" "$w/gta5/x64/data" "$w/rdr2"
touch "$w/fivem-server/server.cfg" "$w/gta5/GTA5.exe" "$w/rdr2/RDR2.exe"
echo original >"$w/gta5/update/update.rpf"
echo original >"$w/gta5/x64/data/visualsettings.dat"

"$site_bin" --port-file "$w/port" >/dev/null 2>"$w/site.log" &
site_pid=$!
for _ in $(seq 1 200); do
  [ -s "$w/port" ] && break
  sleep 0.05
done
export ORBLN_API_BASE="http://127.0.0.1:$(cat "$w/port")/api/launcher/v1/"

for slot in fivem_server:fivem-server gta5_legacy:gta5 rdr2:rdr2; do
  "$invoke_bin" set_path "{\"key\":\"${slot%%:*}\",\"path\":\"$w/${slot#*:}\"}" >/dev/null
done

opts() {
  printf '{"options":{"code":"%s","version_id":%s,"allow_code":false,"target_override":%s,"allow_conflicts":false,"variant_id":null,"manual":false,"accept_terms":true}}' \
    "$1" "${2:-null}" "${3:-null}"
}
# install CODE [VERSION-ID [OVERRIDE]]: the record, after checking that the
# events ended with phase "done".
install() {
  local out
  out="$("$invoke_bin" --events install_project "$(opts "$@")")" || fail "install_project $1: $out"
  # A here-string, not a pipe: with pipefail, grep -q leaving early can make
  # echo die of SIGPIPE and fail the check when the output is long.
  grep -q '"phase":"done"' <<<"$out" || fail "install_project $1 sent no phase done: $out"
  echo "$out" | sed -n '/^{$/,$p'
}

record="$(install garage-nord 101)"
[ "$(field "$record" 'j["version"]')" = 1.0.0 ] || fail "garage-nord 1.0.0: $record"
res="$w/fivem-server/resources/[orbel]/garage-nord"
[ -f "$res/fxmanifest.lua" ] || fail "no $res/fxmanifest.lua"
grep -qx 'ensure garage-nord' "$w/fivem-server/server.cfg" || fail "server.cfg: $(cat "$w/fivem-server/server.cfg")"
echo "garage-nord 1.0.0 installed"

updates="$("$invoke_bin" check_updates)"
[ "$(field "$updates" '[e["status"] for e in j if e["code"] == "garage-nord"]')" = "['update_available']" ] ||
  fail "check_updates: $updates"
record="$(install garage-nord)"
[ "$(field "$record" 'j["version"]')" = 1.1.0 ] && [ -f "$res/locales/fr.lua" ] || fail "garage-nord 1.1.0: $record"
echo "garage-nord updated to 1.1.0"

need="$("$invoke_bin" install_project "$(opts graphismes-naturels)")" && fail "no target: $need"
[ "$(field "$need" 'j["code"], j["details"]["slot"]')" = "('need_path', 'choose')" ] || fail "no target: $need"
record="$(install graphismes-naturels null "\"$w/gta5\"")"
[ "$(field "$record" 'len(j["backups"])')" = 2 ] || fail "graphismes-naturels backups: $record"
grep -q original "$w/gta5/update/update.rpf" && fail "update.rpf was not replaced"
echo "graphismes-naturels replaced two game files, backed up"

install pack-voitures-fr >/dev/null
[ -f "$w/gta5/mods/update/x64/dlcpacks/voituresfr/dlc.rpf" ] || fail "no DLC pack"
echo "pack-voitures-fr in dlcpacks"

paid="$("$invoke_bin" install_project "$(opts serveur-rp-premium)")" && fail "paid project installed: $paid"
[ "$(field "$paid" 'j["code"]')" = paid ] || fail "serveur-rp-premium: $paid"
echo "serveur-rp-premium refused: paid"

install chevaux-sauvages >/dev/null
[ -f "$w/rdr2/lml/ChevauxSauvages/install.xml" ] || fail "no LML mod from the RAR archive"
echo "chevaux-sauvages (RAR) in lml"

record="$(install spots-photo)"
[ "$(field "$record" 'j["mode"], j["reason"]')" = "('download', 'creation')" ] || fail "spots-photo: $record"
[ -f "$(field "$record" 'j["target_dir"]')" ] || fail "spots-photo saved nowhere: $record"
echo "spots-photo saved to Downloads"

listed="$("$invoke_bin" installed_list)"
[ "$(field "$listed" 'sorted(e["code"] for e in j)')" = \
  "['chevaux-sauvages', 'garage-nord', 'graphismes-naturels', 'pack-voitures-fr', 'spots-photo']" ] ||
  fail "installed_list: $listed"
echo "walk done"
