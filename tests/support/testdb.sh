#!/bin/bash
# Starts or stops the private MariaDB of a test run.
#   testdb.sh start DIR   data, socket, pid and the chosen port (DIR/port) under DIR
#   testdb.sh stop DIR
set -u
cmd=${1:?start or stop}
dir=${2:?directory}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

stop() {
    if [ -f "$dir/pid" ]; then
        pid=$(cat "$dir/pid")
        kill "$pid" 2>/dev/null
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null
        rm -f "$dir/pid"
    fi
}

case "$cmd" in
stop)
    stop
    exit 0
    ;;
start)
    stop
    for tool in mariadb-install-db mariadbd mariadb-admin mariadb; do
        command -v "$tool" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin:/usr/bin"
    done
    rm -rf "$dir/data"
    mkdir -p "$dir/data"
    if ! mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/data" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
        echo "mariadb-install-db failed, see $dir/install.log" >&2
        exit 1
    fi
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    sock="$dir/mysqld.sock"
    mariadbd --no-defaults --user="$(id -un)" --datadir="$dir/data" --bind-address=127.0.0.1 \
        --port="$port" --socket="$sock" --pid-file="$dir/pid" --log-error="$dir/error.log" \
        --skip-name-resolve --innodb-buffer-pool-size=32M >/dev/null 2>&1 &
    for _ in $(seq 1 300); do
        if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
            break
        fi
        sleep 0.1
    done
    if ! mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
        echo "MariaDB did not start, see $dir/error.log" >&2
        exit 1
    fi
    # TCP logins from loopback; the password user serves the ini-password tests.
    mariadb --no-defaults --socket="$sock" -uroot <<SQL
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER IF NOT EXISTS 'tvx'@'127.0.0.1' IDENTIFIED BY 'Pw0rd;Tst';
GRANT ALL PRIVILEGES ON *.* TO 'tvx'@'127.0.0.1';
SQL
    echo "$port" >"$dir/port"
    echo "$sock" >"$dir/socket"
    echo "MariaDB for tests on 127.0.0.1:$port"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
