#!/bin/sh
# Installs the build, moves the installed tree to another place, and builds the embedding example against it twice:
# through CMake's find_package, and with pkg-config's flags alone. Both builds run, and so do the installed
# programs, from a directory of their own.
set -eu
build=$1
source=$2
cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/staged" > /dev/null
mv "$work/staged" "$work/kob"
if grep -rlF -e "$source" -e "$build" -e "$work/staged" "$work/kob/lib/pkgconfig" "$work/kob/lib/cmake"; then
    echo "the files above name a folder of the machine that built them"
    exit 1
fi

cmake -S "$source/examples/embed" -B "$work/example" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$work/kob" > /dev/null
cmake --build "$work/example" > /dev/null
flags=$(PKG_CONFIG_PATH="$work/kob/lib/pkgconfig" pkg-config --cflags --libs kob)
# The flags are split into words on purpose.
"$cc" -o "$work/embed-pc" "$source/examples/embed/embed.c" $flags

mkdir "$work/elsewhere"
cd "$work/elsewhere"
printf 'hello, World\nreached through the table\n' > expected.txt
for program in "$work/example/embed" "$work/embed-pc"; do
    KOB_LIBRARY="$work/kob/lib/kob9.0" "$program" > out.txt
    diff expected.txt out.txt
done

printf '%s\n' 'fconfigure stdout -translation lf' 'sqlite3 db :memory:' \
    'puts [list [info library] [db eval {select 6 * 7}]]' > script.kob
printf '%s\n' "c:$work/kob/lib/kob9.0 42" > expected.txt
for program in kobsh-net kobsh-plain; do
    "$work/kob/bin/$program" script.kob > out.txt
    diff expected.txt out.txt
done
