#!/bin/sh
# scripts/check-includes passes on the tree and fails, naming the line, on a
# copy with one include planted that goes up or sideways.
# usage: check_includes_test.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

"$src/scripts/check-includes" "$src" >"$work/out" || { echo "the tree itself fails:"; cat "$work/out"; fail=1; }

# folder file include expected-verdict
while read -r folder file include verdict; do
  rm -rf "$work/tree" && mkdir -p "$work/tree" && cp -R "$src/src" "$work/tree/src"
  mkdir -p "$work/tree/src/$folder"
  printf '#include "%s"\n' "$include" >>"$work/tree/src/$folder/$file"
  if "$src/scripts/check-includes" "$work/tree" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$verdict" ]; then
    echo "src/$folder/$file + $include: expected $verdict, got $got"; cat "$work/out"; fail=1
  elif [ "$verdict" = fail ] && ! grep -q "src/$folder" "$work/out"; then
    echo "src/$folder/$file + $include: the failure does not name the folder"; cat "$work/out"; fail=1
  fi
done <<'CASES'
core planted.cpp orbel/install/install.hpp fail
base planted.hpp orbel/core/error.hpp fail
library planted.cpp orbel/creator/unreal/projects.hpp fail
creator planted.cpp orbel/library/windows_path.hpp fail
web planted.cpp orbel/web/url.hpp pass
install planted.cpp orbel/web/api.hpp pass
shell planted.cpp orbel/library/windows_path.hpp pass
newlayer planted.cpp orbel/base/json.hpp fail
CASES
exit $fail
