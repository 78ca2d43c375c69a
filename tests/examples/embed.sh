#!/bin/sh
# Installs the build, builds the embedding example against the installed tree and runs it, then runs the installed
# shell from a directory of its own.
set -eu
build=$1
source=$2
linkFlags=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/kob" > /dev/null
cmake -S "$source/examples/embed" -B "$work/example" -G Ninja -DKOB_ROOT="$work/kob" \
    -DCMAKE_EXE_LINKER_FLAGS="$linkFlags" > /dev/null
cmake --build "$work/example" > /dev/null

mkdir "$work/elsewhere"
cd "$work/elsewhere"
KOB_LIBRARY="$work/kob/lib/kob9.0" "$work/example/embed" > out.txt
printf 'hello, World\nreached through the table\n' > expected.txt
diff expected.txt out.txt

printf '%s\n' 'fconfigure stdout -translation lf' 'sqlite3 db :memory:' \
    'puts [list [info library] [db eval {select 6 * 7}]]' > script.kob
"$work/kob/bin/kobsh-net" script.kob > out.txt
printf '%s\n' "c:$work/kob/lib/kob9.0 42" > expected.txt
diff expected.txt out.txt
