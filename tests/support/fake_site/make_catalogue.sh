#!/usr/bin/env bash
# Lays out the demonstration projects' content trees and archives them with
# the real tools (zip, 7zz, rar), then writes catalogue.json: the SHA-256 and
# size of every archive, which the test site reads at start.
#
#   make_catalogue.sh OUT_DIR
set -euo pipefail
out="${1:?usage: make_catalogue.sh OUT_DIR}"

for tool in zip 7zz rar sha256sum; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "make_catalogue.sh: '$tool' is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done

trees="$out/trees"
archives="$out/archives"
rm -rf "$trees" "$archives"
mkdir -p "$trees" "$archives"

# put FILE TEXT: a small text file.
put() {
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$2" >"$1"
}
# blob FILE MAGIC LINES: a binary-looking file of a few KiB.
blob() {
  mkdir -p "$(dirname "$1")"
  { printf '%s' "$2"; seq -f "%08g" 1 "$3"; } >"$1"
}

# ---- garage-nord: a FiveM server resource, two versions ----
garage() {
  local dir="$trees/garage-nord-$1/garage-nord"
  put "$dir/fxmanifest.lua" "fx_version 'cerulean'
game 'gta5'
description 'Garage du Nord'
version '$1'
shared_script 'config.lua'
client_script 'client.lua'
server_script 'server.lua'
ui_page 'html/index.html'
files { 'html/index.html' }"
  put "$dir/config.lua" "Config = { Places = $2, Prix = 250 }"
  put "$dir/client.lua" "RegisterCommand('garage', function() SetNuiFocus(true, true) end)"
  put "$dir/server.lua" "print('Garage du Nord $1 chargé')"
  put "$dir/html/index.html" "<!doctype html><title>Garage du Nord</title>"
}
garage 1.0.0 12
garage 1.1.0 20
put "$trees/garage-nord-1.1.0/garage-nord/locales/fr.lua" "Locales['fr'] = { garage = 'Garage' }"

# ---- graphismes-naturels: files replacing the game's own, under a wrapper ----
g="$trees/graphismes-naturels-2.3/GraphismesNaturels"
put "$g/LISEZMOI.txt" "Copie le contenu dans le dossier de GTA V. Les fichiers remplacés sont sauvegardés."
put "$g/commandline.txt" "-fullscreen -DX11"
put "$g/x64/data/visualsettings.dat" "car.headlight.day.emissive.on 0.4
sky.sun.centreEnd 0.5"
blob "$g/update/update.rpf" "RPF7" 4000

# ---- pack-voitures-fr: a DLC pack (a folder holding dlc.rpf) ----
p="$trees/pack-voitures-fr-1.2/PackVoituresFR"
put "$p/Lisez-moi.txt" "Ajoute dlc:/voituresfr/ à dlclist.xml."
blob "$p/voituresfr/dlc.rpf" "RPF7" 6000

# ---- serveur-rp-premium: a paid FiveM resource ----
s="$trees/serveur-rp-premium-3.0/serveur-rp-premium"
put "$s/fxmanifest.lua" "fx_version 'cerulean'
game 'gta5'
server_script 'server.lua'"
put "$s/server.lua" "print('RP Premium')"

# ---- chevaux-sauvages: an RDR2 LML mod packed with rar ----
c="$trees/chevaux-sauvages-1.0"
put "$c/Lisez-moi.txt" "Décompresse dans le dossier lml de Red Dead Redemption 2."
put "$c/ChevauxSauvages/install.xml" '<?xml version="1.0"?>
<Package version="1.0" id="ChevauxSauvages" target="Red Dead Redemption 2"><Name>Chevaux sauvages</Name></Package>'
blob "$c/ChevauxSauvages/stream/cheval_sauvage.ytd" "RSC7" 3000

# ---- spots-photo: a guide saved to the Downloads folder ----
d="$trees/spots-photo-1.0"
put "$d/Spots photo/Los Santos.txt" "Vinewood Hills au coucher du soleil ; la jetée de Del Perro."
put "$d/Spots photo/Blaine County.txt" "Le mont Chiliad à l'aube."

# One date for every file: the archives come out the same from one build to the next.
a="$trees/autodownloader-1.0/autodownloader"
put "$a/fxmanifest.lua" "fx_version 'cerulean'
game 'gta5'
server_script 'server.lua'"
put "$a/server.lua" "print('autodownloader : ressources à jour')"

radio() {
  local dir="$trees/radio-ls-$1/radio-ls"
  put "$dir/fxmanifest.lua" "fx_version 'cerulean'
game 'gta5'
version '$1'
client_script 'client.lua'"
  put "$dir/client.lua" "Radio = { Stations = $2 }"
}
radio 2.0 8
radio 2.1-beta 11
r="$trees/radio-ls-solo-2.0/RadioLS"
put "$r/LISEZMOI.txt" "Copie RadioLS dans le dossier scripts de GTA V (ScriptHookV requis)."
blob "$r/scripts/RadioLS.asi" "MZ" 2000

g2="$trees/rirozovuro-rally-0.9/RirozovuroRally"
put "$g2/LISEZMOI.txt" "Rirozovuro Rally, accès anticipé."
blob "$g2/RirozovuroRally.exe" "MZ" 3000

find "$trees" -exec touch -h -d '2026-03-01 12:00:00 UTC' {} +

zip_tree() (cd "$trees/$1" && zip -q -X -r "$archives/$2" .)
sevenzip_tree() (cd "$trees/$1" && 7zz a -t7z -bd -bso0 -bsp0 "$archives/$2" ./* >/dev/null)
rar_tree() (cd "$trees/$1" && rar a -r -idq "$archives/$2" ./* >/dev/null)

zip_tree garage-nord-1.0.0 garage-nord-1.0.0.zip
zip_tree garage-nord-1.1.0 garage-nord-1.1.0.zip
sevenzip_tree graphismes-naturels-2.3 graphismes-naturels-2.3.7z
zip_tree pack-voitures-fr-1.2 pack-voitures-fr-1.2.zip
zip_tree serveur-rp-premium-3.0 serveur-rp-premium-3.0.zip
rar_tree chevaux-sauvages-1.0 chevaux-sauvages-1.0.rar
zip_tree spots-photo-1.0 spots-photo-1.0.zip

zip_tree autodownloader-1.0 autodownloader-1.0.zip
zip_tree radio-ls-2.0 radio-ls-2.0.zip
zip_tree radio-ls-2.1-beta radio-ls-2.1-beta.zip
zip_tree radio-ls-solo-2.0 radio-ls-solo-2.0.zip
zip_tree rirozovuro-rally-0.9 rirozovuro-rally-0.9.zip

# The manifest last, through a temporary name: its presence means the rest is done.
{
  printf '{"archives":{'
  sep=""
  for f in "$archives"/*; do
    name="$(basename "$f")"
    printf '%s"%s":{"sha256":"%s","size":%s}' "$sep" "$name" "$(sha256sum "$f" | cut -c1-64)" "$(stat -c %s "$f")"
    sep=","
  done
  printf '}}\n'
} >"$out/catalogue.json.tmp"
mv "$out/catalogue.json.tmp" "$out/catalogue.json"
