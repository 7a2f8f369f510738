#!/usr/bin/env bash
# Requests per second and server CPU per request of POST /health over
# keep-alive HTTP/1.1, next to nginx answering the same body, in one run:
# both servers on 127.0.0.1, wrk against each in turn with the same
# connections, threads and duration.
#
#   bench/http_throughput.sh
#   KOVO_HTTP_DURATION=20s KOVO_HTTP_CONNECTIONS=256 bench/http_throughput.sh
#
# KOVO_SERVER_BIN picks the binary (default build/kovo-server/kovo_server; a
# Release or RelWithDebInfo build, the figures of a debug build say nothing),
# KOVO_HTTP_THREADS / KOVO_HTTP_CONNECTIONS / KOVO_HTTP_DURATION the wrk
# settings (default -t4 -c128 -d10s), KOVO_HTTP_NGINX_WORKERS nginx's worker
# processes (default auto). KOVO_BENCH_CPUS (a taskset list, e.g. 0-3) pins
# both servers to the same processors and KOVO_HTTP_WRK_CPUS pins wrk, so that
# on a busy machine the two servers at least compete for the same cores; with
# KOVO_BENCH_CPUS nginx starts one worker per listed processor unless told
# otherwise. CPU per request is the utime+stime growth of the
# server's processes (/proc/<pid>/stat) over the run divided by the requests
# wrk completed. The machine's load average is printed with the figures:
# other work on the machine moves them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${KOVO_SERVER_BIN:-$root/build/kovo-server/kovo_server}"
threads="${KOVO_HTTP_THREADS:-4}"
connections="${KOVO_HTTP_CONNECTIONS:-128}"
duration="${KOVO_HTTP_DURATION:-10s}"
server_cpus="${KOVO_BENCH_CPUS:-}"
wrk_cpus="${KOVO_HTTP_WRK_CPUS:-}"
nginx_workers="${KOVO_HTTP_NGINX_WORKERS:-auto}"
if [ -n "$server_cpus" ] && [ -z "${KOVO_HTTP_NGINX_WORKERS:-}" ]; then
  nginx_workers="$(taskset -c "$server_cpus" nproc)"
fi
server_launch=()
[ -n "$server_cpus" ] && server_launch=(taskset -c "$server_cpus")
wrk_launch=()
[ -n "$wrk_cpus" ] && wrk_launch=(taskset -c "$wrk_cpus")

[ -x "$bin" ] || { echo "no server binary at $bin" >&2; exit 1; }

source "$root/bench/server_lib.sh"
need_commands wrk:wrk nginx:nginx-light

# The body and content type POST /health answers with.
body='{"ok":true}'

nginx_dir="$work/nginx"
mkdir -p "$nginx_dir/logs"
nginx_port="$(free_port)"
cat >"$nginx_dir/nginx.conf" <<EOF
worker_processes $nginx_workers;
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/logs/error.log;
daemon on;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $nginx_dir/body;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /health {
      default_type application/json;
      return 200 '$body';
    }
  }
}
EOF
nginx_master=""
stop_nginx() {
  if [ -n "$nginx_master" ]; then
    kill -QUIT "$nginx_master" 2>/dev/null || true
    nginx_master=""
  fi
}
stop_all() {
  stop_nginx
  _stop_server
}
trap stop_all EXIT
"${server_launch[@]}" nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" -e "$nginx_dir/logs/error.log"
for _ in $(seq 1 50); do
  [ -s "$nginx_dir/nginx.pid" ] && break
  sleep 0.1
done
nginx_master="$(cat "$nginx_dir/nginx.pid")"

start_server "$bin"
# Let the background start-up (analyser dictionary, lint state) settle.
sleep "${KOVO_HTTP_SETTLE:-3}"

cat >"$work/post.lua" <<EOF
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["Content-Type"] = "application/json"
wrk.body = "{}"
EOF

# Clock ticks of user plus system time of the given processes.
cpu_ticks() {
  local total=0 pid fields
  for pid in "$@"; do
    # Fields after the command name, which may hold spaces: utime is the
    # 12th and stime the 13th of them.
    fields="$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null)" || continue
    set -- $fields
    total=$((total + ${12} + ${13}))
  done
  echo "$total"
}

tick_hz="$(getconf CLK_TCK)"

# measure NAME PORT PID... : one wrk run, then one line of figures.
measure() {
  local name="$1" target_port="$2"
  shift 2
  local pids=("$@")
  # Checks the answer once, so that a wrong route is not measured as fast.
  local status
  status="$(curl -s -o /dev/null -w '%{http_code}' -X POST -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' -d '{}' "http://127.0.0.1:$target_port/health")"
  [ "$status" = 200 ] || { echo "$name answered POST /health with $status" >&2; exit 1; }
  local before after out requests rps
  before="$(cpu_ticks "${pids[@]}")"
  out="$("${wrk_launch[@]}" wrk -t"$threads" -c"$connections" -d"$duration" -s "$work/post.lua" "http://127.0.0.1:$target_port/health")"
  after="$(cpu_ticks "${pids[@]}")"
  requests="$(sed -n 's/^ *\([0-9][0-9]*\) requests in.*/\1/p' <<<"$out")"
  rps="$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' <<<"$out")"
  if grep -q 'Non-2xx\|Socket errors' <<<"$out"; then
    grep 'Non-2xx\|Socket errors' <<<"$out" | sed "s/^/$name: /" >&2
  fi
  python3 - "$name" "$requests" "$rps" "$before" "$after" "$tick_hz" <<'EOF'
import sys
name, requests, rps, before, after, hz = sys.argv[1:]
requests = int(requests)
cpu_s = (int(after) - int(before)) / int(hz)
print(f"{name:<12} {float(rps):>12,.0f} req/s   {cpu_s * 1e6 / max(requests, 1):6.1f} us CPU/request   "
      f"({requests} requests, {cpu_s:.2f} s CPU)")
EOF
}

echo "POST /health, wrk -t$threads -c$connections -d$duration${server_cpus:+, servers on CPUs $server_cpus}${wrk_cpus:+, wrk on CPUs $wrk_cpus}; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
nginx_pids=("$nginx_master" $(pgrep -P "$nginx_master"))
measure nginx "$nginx_port" "${nginx_pids[@]}"
measure kovo_server "$port" "$server_pid"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
