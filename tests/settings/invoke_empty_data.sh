#!/bin/sh
# orbel-invoke on an empty data folder, as a user first meets it.
#   invoke_empty_data.sh ORBEL_INVOKE GOLDEN_DIR settings_get|installed_list
set -eu
invoke=$1
golden=$2
what=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME="$dir"
case "$what" in
  settings_get)
    "$invoke" settings_get '{}' > "$dir/answer"
    sed "s|$dir/Orbel Launcher|{DATA}|g" "$dir/answer" > "$dir/got"
    { cat "$golden/default_view.json"; echo; } > "$dir/want"
    diff -u "$dir/want" "$dir/got"
    test ! -e "$dir/Orbel Launcher/settings.json"
    ;;
  installed_list)
    got=$("$invoke" installed_list '{}')
    test "$got" = "[]" || { echo "got: $got"; exit 1; }
    test ! -e "$dir/Orbel Launcher/installed.json"
    ;;
  *) exit 2 ;;
esac
