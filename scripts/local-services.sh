# Sourced by the test and bench scripts: a static HTTP server for the web page and an X server
# of their own, both on loopback and on numbers the servers pick themselves, so runs side by side
# never clash. stop_local_services ends whatever was started.
SERVER_PID=""
XVFB_PID=""

stop_local_services() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  SERVER_PID=""
  XVFB_PID=""
}

# serve_site DIR SCRATCH: serves DIR and sets SITE_URL to the server's address.
serve_site() {
  python3 -u -m http.server 0 --bind 127.0.0.1 -d "$1" >"$2/server.log" 2>&1 &
  SERVER_PID=$!
  local number=""
  for _ in $(seq 100); do
    number="$(sed -nE 's/.* port ([0-9]+).*/\1/p' "$2/server.log" | head -1)"
    [ -n "$number" ] && break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    cat "$2/server.log" >&2
    echo "the HTTP server did not start" >&2
    return 1
  fi
  SITE_URL="http://127.0.0.1:$number"
}

# start_xvfb SCRATCH: an X server on a display Xvfb picks itself; exports DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$1/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$1/display" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(cat "$1/display")"
}
