# Sourced by the shell tests: counts checks, and ends with the closing line
# "N passed, M failed" and a matching status.
checks_total=0
checks_failed=0

# check CONDITION MESSAGE: evaluates CONDITION; prints MESSAGE when it fails.
check() {
  checks_total=$((checks_total + 1))
  if ! eval "$1"; then
    echo "FAIL: $2"
    checks_failed=$((checks_failed + 1))
  fi
}

finish() {
  echo "$((checks_total - checks_failed)) passed, $checks_failed failed"
  [ "$checks_failed" = 0 ]
}
