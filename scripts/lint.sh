#!/usr/bin/env bash
# Lints every project C++ file: formatting by .clang-format, the includes by the layers
# table of docs/ARCHITECTURE.md (scripts/check_layers.py), then clang-tidy by .clang-tidy
# with every finding an error. Each source is checked in the build that compiles it: the
# linux preset's compile database for the portable core and the Linux shell, the windows
# preset's (parsed by clang for mingw-w64) for the Windows-only sources, the fuzz preset's
# for the fuzz targets.
# A file that clang-tidy passed is not checked again while nothing it reads has changed:
# the file with its headers and macros, its compile command, the checks' settings and
# clang-tidy's version (scripts/tidy_key.py). The passes are remembered outside the
# checkout, in LARKSPAN_TIDY_CACHE (default: ~/.cache/larkspan/clang-tidy; "off" checks
# every file), so that a fresh clone on the same machine finds them; findings are never
# remembered.
# usage: scripts/lint.sh [-j JOBS]   (default: one clang-tidy per core)
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    *) echo "usage: scripts/lint.sh [-j JOBS]" >&2; exit 2 ;;
  esac
done

status=0

echo "lint: formatting"
if ! bash scripts/format.sh --check; then
  echo "lint: the files above are not formatted; this fixes them: scripts/format.sh" >&2
  status=1
fi

# Every project include against the layers table of docs/ARCHITECTURE.md, after the
# check's own table of cases.
echo "lint: layers"
if ! out=$(cd scripts && python3 -B -m unittest -q check_layers_test 2>&1); then
  printf '%s\n' "$out" >&2
  echo "lint: the layer check's own test failed" >&2
  status=1
elif ! python3 -B scripts/check_layers.py; then
  echo "lint: the includes above go against the layers table of docs/ARCHITECTURE.md" >&2
  status=1
fi

# A compile database per preset, with the headers the build generates (clang-tidy parses
# the sources, so nothing else needs building).
# Under the build folder's lock (scripts/locked-build.sh), as every build of a test run.
presets=(linux windows fuzz)
mkdir -p build
for preset in "${presets[@]}"; do
  (
    exec 9>"build/.$preset.lock"
    flock 9
    cmake --preset "$preset" >/dev/null
    mapfile -t generated < <(ninja -C "build/$preset" -t targets all |
      sed -n 's/^\(.*\.\(h\|hpp\|inc\)\): CUSTOM_COMMAND$/\1/p' | grep -v '^/' || true)
    [ "${#generated[@]}" -eq 0 ] || ninja -C "build/$preset" "${generated[@]}" >/dev/null
  )
done

# clang for mingw-w64: the target, and the mingw-w64 g++'s own header folders, with
# clang's built-in headers in place of GCC's.
windows_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc)
while IFS= read -r folder; do
  if [[ $folder =~ /lib/gcc/x86_64-w64-mingw32/[^/]+/include$ ]]; then
    windows_args+=("--extra-arg=-isystem$(clang -print-resource-dir)/include")
  elif [[ ! $folder =~ include-fixed$ ]]; then
    windows_args+=("--extra-arg=-isystem$(realpath "$folder")")
  fi
done < <(x86_64-w64-mingw32-g++-posix -x c++ -E -v /dev/null 2>&1 >/dev/null |
  sed -n '/^#include <...> search starts here:$/,/^End of search list\.$/s/^ //p')

# The project's sources in each database, each file once: the first preset that compiles
# it checks it. Generated sources (under build/) are not ours to lint.
declare -A preset_of=()
for preset in "${presets[@]}"; do
  while IFS= read -r file; do
    [ -n "${preset_of[$file]:-}" ] || preset_of[$file]=$preset
  done < <(python3 -c '
import json, sys
root = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    name = entry["file"]
    if name.startswith(root) and not name.startswith(root + "build/") and name.endswith(".cpp"):
        print(name[len(root):])
' "build/$preset/compile_commands.json" "$root")
done

# Every source must be in some build, or it would go unchecked.
unchecked=()
while IFS= read -r file; do
  [[ $file == *.cpp ]] && [ -z "${preset_of[$file]:-}" ] && unchecked+=("$file")
done < <(bash scripts/format.sh --list)
if [ "${#unchecked[@]}" -gt 0 ]; then
  echo "lint: no build compiles these, so clang-tidy cannot check them: ${unchecked[*]}" >&2
  status=1
fi

# Headers count only when they are the project's own, never generated ones.
header_filter="^$root/(src|tests|fuzz|soak|bench)/.*([^m]|[^o]m|[^c]om|[^_]com)\\.h\$"
cache=${LARKSPAN_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/larkspan/clang-tidy}
if [ "$cache" != off ]; then
  mkdir -p "$cache"
  # Passes not met for a month belong to files long changed.
  find "$cache" -type f -mtime +30 -delete 2>/dev/null || true
fi
hits=$(mktemp)
trap 'rm -f "$hits"' EXIT
tidy() {  # preset extra-args... -- files...
  local preset=$1; shift
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  [ $# -gt 0 ] || return 0
  local salt
  salt=$({ clang-tidy --version; cat .clang-tidy scripts/lint.sh scripts/tidy_key.py
           printf '%s\n' "${header_filter#"^$root/"}" "${args[@]}"; } | sha256sum)
  # One clang-tidy per file; a file's findings are printed together, and only when it has any.
  # shellcheck disable=SC2016  # the inner script expands its own arguments
  printf '%s\0' "$@" | xargs -0 -P "$jobs" -n 1 bash -c '
    build=$1 cache=$2 salt=$3 hits=$4 root=$5; shift 5
    file=${*: -1}
    key=
    if [ "$cache" != off ] && key=$(python3 -B scripts/tidy_key.py "$build" "$file" "$root" "$salt") &&
       [ -e "$cache/$key" ]; then
      touch "$cache/$key"
      echo >>"$hits"
      exit 0
    fi
    if out=$(clang-tidy --quiet -p "$build" "$@" 2>&1); then
      [ -z "$key" ] || touch "$cache/$key"
      exit 0
    fi
    printf "%s\n" "$out" | grep -v "^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$"
    exit 1' tidy "build/$preset" "$cache" "$salt" "$hits" "$root" \
    --warnings-as-errors='*' --header-filter="$header_filter" "${args[@]}"
}

started=$SECONDS
for preset in "${presets[@]}"; do
  mapfile -t files < <(for file in "${!preset_of[@]}"; do
    [ "${preset_of[$file]}" != "$preset" ] || echo "$file"
  done | sort)
  extra=()
  [ "$preset" != windows ] || extra=("${windows_args[@]}")
  echo "lint: clang-tidy, ${#files[@]} files of the $preset build, $jobs at a time"
  tidy "$preset" "${extra[@]}" -- "${files[@]}" || status=1
done
echo "lint: clang-tidy took $((SECONDS - started)) s; $(wc -l <"$hits") files unchanged since they passed"

if [ "$status" -ne 0 ]; then
  echo "lint: failed" >&2
  exit 1
fi
echo "lint: clean"
