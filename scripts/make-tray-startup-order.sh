#!/bin/bash
# Writes QVTray/startup-order.txt: the functions of QVTray that run from its
# exec to its first notification-area icon, one linker symbol a line. The
# link places them together at the start of the program's text, so the few
# pages start-up touches come in with few faults and the rest stays on disk.
# Run it after start-up changes much (a stale list only costs pages, never
# correctness: symbols it names that are gone are ignored).
# Needs valgrind and a built default tree: scripts/make-tray-startup-order.sh [build dir]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/default}
tray=$build_dir/QVTray/QVTray
service=$build_dir/tools/consumer-service/QVConsumerService
work=$(mktemp -d)
export QV_MACHINE_ROOT=$work/machine
service_pid=
tray_pid=
cleanup() {
    [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null && wait "$tray_pid" 2>/dev/null
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$service" /regserver
mkfifo "$work/service-out"
"$service" > "$work/service-out" &
service_pid=$!
# Held open to the end: the service must never write into a closed pipe.
exec 3< "$work/service-out"
read -r -t 30 -u 3 _ || { echo "the service did not start" >&2; exit 1; }

# Everything up to the first Shell_NotifyIconW goes to the first dump.
valgrind --tool=callgrind --demangle=no --dump-instr=no --callgrind-out-file="$work/profile" \
    --dump-before='*Shell_NotifyIconW*' "$tray" > "$work/valgrind.log" 2>&1 &
tray_pid=$!
for _ in $(seq 1 600); do
    [ -s "$work/profile.1" ] && break
    sleep 0.1
done
[ -s "$work/profile.1" ] || { echo "the tray showed no icon" >&2; cat "$work/valgrind.log" >&2; exit 1; }
# Then what it runs until it waits idle: those pages come in right after
# the icon anyway and stay in while the tray lives.
sleep 3
kill "$tray_pid"
wait "$tray_pid" 2>/dev/null || true
tray_pid=

# Start-up's own functions first, then the idle tray's, then SQLite's: its
# archive has one section per source file, large ones that would spread the
# program's own code apart.
sqlite_archive=$(sed -n 's/^QV_SQLITE3_ARCHIVE:FILEPATH=//p' "$build_dir/CMakeCache.txt")
if [ -f "$sqlite_archive" ]; then nm --defined-only "$sqlite_archive" 2>/dev/null | awk 'NF == 3 {print $3}'; fi > "$work/sqlite"
python3 - "$tray" "$work/sqlite" "$work/profile.1" "$work/profile" > "$source_dir/QVTray/startup-order.txt" <<'PY'
import re, sys
def functions_of(profile, program):
    # callgrind's name compression: "(id) name" defines, "(id)" refers.
    objects, names, current, used = {}, {}, '', []
    def define(table, text):
        m = re.match(r'\((\d+)\)(?: (.*))?', text)
        if m.group(2) is not None: table[m.group(1)] = m.group(2)
        return table.get(m.group(1), '')
    for line in open(profile):
        key, _, value = line.rstrip('\n').partition('=')
        if key == 'ob': current = define(objects, value)
        elif key == 'cob': define(objects, value)
        elif key == 'cfn': define(names, value)
        elif key == 'fn':
            name = re.sub(r"'\d+$", '', define(names, value))
            if current == program and not name.startswith('0x'): used.append(name)
    return used
ordered, seen = [], set()
for profile in sys.argv[3:]:
    for name in functions_of(profile, sys.argv[1]):
        if name not in seen:
            seen.add(name)
            ordered.append(name)
sqlite = set(open(sys.argv[2]).read().split())
print('\n'.join([n for n in ordered if n not in sqlite] + [n for n in ordered if n in sqlite]))
PY
echo "$(wc -l < "$source_dir/QVTray/startup-order.txt") functions in QVTray/startup-order.txt"
