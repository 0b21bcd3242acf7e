# Starts a private Xvfb and exports DISPLAY; stops it when the script ends.
start_xvfb() {
  exec 9< <(Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1024x768x24 2>/dev/null)
  XVFB_PID=$!
  read -r -t 20 number <&9 || { echo "cannot start Xvfb" >&2; exit 1; }
  export DISPLAY=":$number"
  trap 'kill $XVFB_PID 2>/dev/null' EXIT
}
