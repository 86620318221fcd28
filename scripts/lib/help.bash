# Sourced first by every script under scripts/: `--help` or `-h` as the first argument
# prints the script's head comment, its usage, and ends the script before it does
# anything else.
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,${/^#/!q;s/^# \{0,1\}//;p}' "$0"
  exit 0
fi
