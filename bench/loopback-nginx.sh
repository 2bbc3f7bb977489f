# SPDX-License-Identifier: GPL-3.0-or-later

# Sourced by the download benchmarks: installs the programs they compare
# with, makes a work folder (removed on exit) and serves $work/www with
# nginx on a free loopback port, and gives the timing helpers.
#   start_nginx [SERVER_LINES]   extra lines for the server block; sets $port
#   measure COMMAND...           one run: "seconds kilobytes" (wall, peak);
#                                the command's output is left in $work/stdout
#   least A B                    the smaller figure (B may be empty)

needed=()
for package in nginx-light aria2 time curl; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || needed+=("$package")
done
if [ ${#needed[@]} -gt 0 ]; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${needed[@]}"
fi

work=$(mktemp -d)
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/out" "$work/nginx"

start_nginx() {
    # nginx's workers run as an unprivileged user when it starts as root.
    chmod -R a+rX "$work"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 512; }
http {
    access_log off;
    sendfile on;
    # The rate limit pauses after every send in proportion to its size; with
    # the default 2 MiB sends, a range one byte longer than a multiple of
    # 2 MiB (the first of two parts of 64 MiB is half plus one byte) waits a
    # whole quarter second for its last byte. Small sends keep the limit a
    # rate, so the times compare the clients rather than that step.
    sendfile_max_chunk 64k;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        ${1:-}
    }
}
CONF
    nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
    nginx_pid=$!
    local probe_file
    probe_file=$(cd "$work/www" && find . -type f -print -quit)
    for _ in $(seq 50); do
        curl -s -o /dev/null "http://127.0.0.1:$port/${probe_file#./}" -r 0-0 && return 0
        sleep 0.1
    done
    echo "nginx did not start; see $work/nginx/error.log" >&2
    exit 1
}

measure() {
    rm -rf "$work/out" && mkdir "$work/out"
    # The wall time to the microsecond: /usr/bin/time gives hundredths, too
    # coarse for a transfer that takes a fraction of a second.
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "$@" > "$work/stdout" 2>&1 || { echo "failed: $*" >&2; exit 1; }
    local end=$EPOCHREALTIME
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(tail -n 1 "$work/time")"
}

least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
