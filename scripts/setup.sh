#!/usr/bin/env bash
# Installs the Debian packages of scripts/deps.txt that are missing: all of them, or with "main"
# only those the main job needs (the part above the line "[tests]").
#   scripts/setup.sh [main]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
part=${1:-all}
[[ $part == all || $part == main ]] || { echo "usage: scripts/setup.sh [main]" >&2; exit 2; }
# Every word of the set-up, apt-get's own output too, goes to standard error: the first command
# (scripts/run-main.sh) keeps its standard output for the main job alone.
exec >&2
missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if [[ $pkg == "[tests]" ]]; then
    [[ $part == main ]] && break
    continue
  fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/deps.txt"
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
