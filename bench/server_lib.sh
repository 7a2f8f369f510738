# Sourced by the bench scripts: starts a built kovo_server on a free loopback
# port and stops it (and removes the work folder) when the script exits.
#
#   source "$root/bench/server_lib.sh"
#   start_server "$bin"            # sets port, server_pid, token, work
#   start_server "$bin" 1024       # with a descriptor limit
#   start_server "$bin" "" control # another one, its output in $work/control.*
#
#   need_commands wrk:wrk nginx:nginx-light   # installs what is missing (as root)
#   free_port                      # a loopback port nobody listens on now
#
# `work` is a fresh temporary folder, made before the server starts.
# KOVO_BENCH_CPUS (a taskset CPU list such as 0-3) pins the server to those
# processors; KOVO_BENCH_SERVER_FLAGS (words split on blanks) are passed to
# the server after the port.
work="$(mktemp -d)"
server_pid=""
port=""
token=""
_server_pids=()
_stop_server() {
  local pid
  for pid in "${_server_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap _stop_server EXIT

# Installs the Debian packages of the commands that are missing, each given
# as command:package; without root it says what to install and stops.
need_commands() {
  local pair missing=()
  for pair in "$@"; do command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}"); done
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "${missing[*]} needed (apt-get install -y ${missing[*]} as root)" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

start_server() {
  local bin="$1" nofile="${2:-}" name="${3:-}"
  local out="$work/stdout" err="$work/stderr"
  [ -n "$name" ] && out="$work/$name.stdout" err="$work/$name.stderr"
  # A port nobody listens on now (the server reports no port it chose itself).
  port="${KOVO_BENCH_PORT:-$(free_port)}"
  local launch=() flags=()
  [ -n "${KOVO_BENCH_CPUS:-}" ] && launch=(taskset -c "$KOVO_BENCH_CPUS")
  read -r -a flags <<<"${KOVO_BENCH_SERVER_FLAGS:-}"
  if [ -n "$nofile" ]; then
    (ulimit -n "$nofile" && exec "${launch[@]}" "$bin" "$port" "${flags[@]}") >"$out" 2>"$err" &
  else
    "${launch[@]}" "$bin" "$port" "${flags[@]}" >"$out" 2>"$err" &
  fi
  server_pid=$!
  _server_pids+=("$server_pid")
  for _ in $(seq 1 300); do
    kill -0 "$server_pid" 2>/dev/null || break
    token="$(sed -n 's/^KOVO_SERVER_NONCE=//p' "$out")"
    if [ -n "$token" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$token" ] || ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the server did not start:" >&2
    cat "$err" >&2
    exit 1
  fi
}
