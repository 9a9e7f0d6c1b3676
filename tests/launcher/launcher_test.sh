#!/usr/bin/env bash
# The window's launcher: where it starts the window, and what it says when it
# cannot. A stand-in "vorl" beside a copy of the launcher reports its working
# directory and path; one last case starts the real window offscreen.
# Usage: launcher_test.sh LAUNCHER REAL_VORL
set -uo pipefail

launcher=$1
real_vorl=$2
scratch=$(mktemp -d /tmp/vorl-launcher-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0

case_failed=0
fail() {
  echo "FAIL: $case_name: $*"
  case_failed=1
}
end_case() {
  failures=$((failures + case_failed))
  case_failed=0
}

mkdir -p "$scratch/bin" "$scratch/home" "$scratch/elsewhere"
cp "$launcher" "$scratch/bin/vorlantexium"
cat >"$scratch/bin/vorl" <<'STANDIN'
#!/bin/sh
printf '%s\n%s\n%s\n' "$PWD" "$0" "$*"
STANDIN
chmod +x "$scratch/bin/vorl"
ln -s "$scratch/bin/vorlantexium" "$scratch/elsewhere/linked"
: >"$scratch/home/blocked"

# name | environment (besides HOME) | path called, from $scratch | status | directory | text on stderr
cases=(
  "xdg state home|XDG_STATE_HOME=$scratch/xdg DISPLAY=:9|./bin/vorlantexium|0|$scratch/xdg/vorlantexium|"
  "default under home|DISPLAY=:9|./bin/vorlantexium|0|$scratch/home/.local/state/vorlantexium|"
  "empty xdg state home|XDG_STATE_HOME= DISPLAY=:9|./bin/vorlantexium|0|$scratch/home/.local/state/vorlantexium|"
  "relative xdg state home ignored|XDG_STATE_HOME=rel DISPLAY=:9|./bin/vorlantexium|0|$scratch/home/.local/state/vorlantexium|"
  "wayland only|WAYLAND_DISPLAY=wayland-0|./bin/vorlantexium|0|$scratch/home/.local/state/vorlantexium|"
  "platform only|QT_QPA_PLATFORM=offscreen|./bin/vorlantexium|0|$scratch/home/.local/state/vorlantexium|"
  "through a link|DISPLAY=:9|./elsewhere/linked|0|$scratch/home/.local/state/vorlantexium|"
  "no display|XDG_STATE_HOME=$scratch/nodisplay|./bin/vorlantexium|1||neither DISPLAY (X11) nor WAYLAND_DISPLAY"
  "state directory blocked|XDG_STATE_HOME=$scratch/home/blocked DISPLAY=:9|./bin/vorlantexium|1||cannot use the state directory $scratch/home/blocked/vorlantexium"
)

for row in "${cases[@]}"; do
  IFS='|' read -r case_name environment call status directory message <<<"$row"
  # shellcheck disable=SC2086 # the environment column is words on purpose
  # Called by a path relative to the directory it is started from.
  out=$(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch/home" $environment \
        "$call" -x 2>"$scratch/stderr")
  got=$?
  [ "$got" = "$status" ] || fail "exit status $got, expected $status"
  if [ -n "$directory" ]; then
    { read -r cwd; read -r program; read -r args; } <<<"$out"
    [ "$cwd" = "$directory" ] || fail "started in '$cwd', expected '$directory'"
    [ "$program" = "$scratch/bin/vorl" ] || fail "started '$program'"
    [ "$args" = "-x" ] || fail "arguments '$args'"
    [ "$(stat -c %a "$directory")" = 700 ] || fail "state directory not private"
  else
    [ -z "$out" ] || fail "the window was started: $out"
    [ ! -e "$scratch/nodisplay" ] || fail "a state directory was made without a display"
  fi
  if [ -n "$message" ]; then
    grep -qF -- "$message" "$scratch/stderr" || fail "stderr: $(cat "$scratch/stderr")"
  fi
  end_case
done

extra_cases=0
# Help and version go straight to the window program, with or without a display.
for option in --help -h --version; do
  case_name="$option without a display"
  out=$(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch/home" ./bin/vorlantexium "$option" \
        2>"$scratch/stderr")
  got=$?
  { read -r cwd; read -r program; read -r args; } <<<"$out"
  [ "$got" = 0 ] || fail "exit status $got: $(cat "$scratch/stderr")"
  [ "$program" = "$scratch/bin/vorl" ] || fail "started '$program'"
  [ "$args" = "$option" ] || fail "arguments '$args'"
  [ "$cwd" = "$scratch" ] || fail "started in '$cwd'"
  end_case
  extra_cases=$((extra_cases + 1))
done

# The real window program answers them itself before Qt, which would need a
# display; the one in the build tree reads the settings file the build writes
# beside it.
case_name="real window's help"
out=$(env -i PATH=/usr/bin:/bin "$real_vorl" --help 2>&1)
got=$?
built_settings=$(dirname "$(readlink -f "$real_vorl")")/vorl.conf
[ "$got" = 0 ] || fail "exit status $got: $out"
grep -q "^Usage: vorl " <<<"$out" || fail "no usage line: $out"
grep -qxF "  $built_settings" <<<"$out" || fail "does not read $built_settings: $out"
grep -qE "^DefaultPassword=[0-9]{6}$" "$built_settings" || fail "$built_settings holds no default password"
end_case
case_name="real window's version"
out=$(env -i PATH=/usr/bin:/bin "$real_vorl" --version 2>&1)
got=$?
[ "$got" = 0 ] && grep -qx "vorl [0-9][0-9.]*" <<<"$out" || fail "status $got: $out"
end_case
extra_cases=$((extra_cases + 2))

# The real window, offscreen: it runs in the state directory until stopped.
case_name="real window"
env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_STATE_HOME="$scratch/real" \
  QT_QPA_PLATFORM=offscreen "$launcher" >"$scratch/real.out" 2>&1 &
pid=$!
expected_exe=$(readlink -f "$real_vorl")
# The window makes itself undumpable at once: to a user who is not root only
# its cmdline stays readable in /proc, so its working directory is seen by root
# only.
started() { [ "$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n1)" = "$expected_exe" ]; }
for _ in $(seq 100); do
  started && break
  sleep 0.1
done
if ! started; then
  fail "the window did not start: $(cat "$scratch/real.out")"
elif [ "$(id -u)" = 0 ] && [ "$(readlink "/proc/$pid/cwd")" != "$scratch/real/vorlantexium" ]; then
  fail "the window runs in $(readlink "/proc/$pid/cwd")"
fi
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the window ended by itself: $(cat "$scratch/real.out")"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
end_case

total=$((${#cases[@]} + extra_cases + 1))
echo "$((total - failures)) passed, $failures failed"
[ "$failures" = 0 ]
