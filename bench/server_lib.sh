# Sourced by the bench scripts: starts a built kovo_server on a free loopback
# port and stops it (and removes the work folder) when the script exits.
#
#   source "$root/bench/server_lib.sh"
#   start_server "$bin"            # sets port, server_pid, token, work
#   start_server "$bin" 1024       # with a descriptor limit
#
# `work` is a fresh temporary folder, made before the server starts.
# KOVO_BENCH_CPUS (a taskset CPU list such as 0-3) pins the server to those
# processors.
work="$(mktemp -d)"
server_pid=""
port=""
token=""
_stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap _stop_server EXIT

start_server() {
  local bin="$1" nofile="${2:-}"
  # A port nobody listens on now (the server reports no port it chose itself).
  port="${KOVO_BENCH_PORT:-$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}"
  local launch=()
  [ -n "${KOVO_BENCH_CPUS:-}" ] && launch=(taskset -c "$KOVO_BENCH_CPUS")
  if [ -n "$nofile" ]; then
    (ulimit -n "$nofile" && exec "${launch[@]}" "$bin" "$port") >"$work/stdout" 2>"$work/stderr" &
  else
    "${launch[@]}" "$bin" "$port" >"$work/stdout" 2>"$work/stderr" &
  fi
  server_pid=$!
  for _ in $(seq 1 300); do
    kill -0 "$server_pid" 2>/dev/null || break
    token="$(sed -n 's/^KOVO_SERVER_NONCE=//p' "$work/stdout")"
    if [ -n "$token" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$token" ] || ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the server did not start:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
}
