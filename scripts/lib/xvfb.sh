# Sourced by the scripts that need an X display of their own.
#
# start_xvfb GEOMETRY: starts Xvfb on a display number it picks itself (-displayfd), so that
# a display someone else runs is never taken over or driven; exports DISPLAY and sets
# xvfb_pid. Returns 1 when no server came up within 10 s.
start_xvfb() {
  local dir number=""
  dir=$(mktemp -d)
  mkfifo "$dir/number"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$dir/number" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 10 number <"$dir/number" || true
  rm -rf "$dir"
  if [ -z "$number" ]; then
    kill "$xvfb_pid" 2>/dev/null
    return 1
  fi
  export DISPLAY=:$number
}
