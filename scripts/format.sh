#!/usr/bin/env bash
# Formats every project C++ file by the root .clang-format (Debian's clang-format 14).
# The files are the C++ sources and headers git knows of, tracked or new; generated files
# live under build/ or end in .inc and are left alone.
# usage: scripts/format.sh           rewrite the files in place
#        scripts/format.sh --check   change nothing; fail, showing each difference, when one differs
#        scripts/format.sh --list    print the files
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail
cd "$(dirname "$0")/.."

list() {
  git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' |
    while IFS= read -r -d '' file; do [ -f "$file" ] && printf '%s\0' "$file"; done
}

case "${1:-}" in
  "")
    list | xargs -0 -r clang-format -i --style=file
    ;;
  --check)
    list | xargs -0 -r clang-format --dry-run --Werror --style=file
    ;;
  --list)
    list | tr '\0' '\n'
    ;;
  *)
    echo "usage: scripts/format.sh [--check|--list]" >&2
    exit 2
    ;;
esac
