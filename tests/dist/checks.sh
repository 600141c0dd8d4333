# The check helpers the package tests share (sourced): ok and fail print a
# line each, check WHAT COMMAND... makes the command's success the check, and
# verdict ends the script failing when any check failed.
failures=0
ok() { echo "ok    $*"; }
fail() {
  echo "FAIL  $*"
  failures=$((failures + 1))
}
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
verdict() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
}
