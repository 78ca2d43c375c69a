#!/bin/sh
# Files that the shell writes are read by another SQLite client and the reverse; full-text search and JSON work; and a
# process killed in the middle of a transaction leaves the last commit intact.
set -eu
shell=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import sqlite3
c = sqlite3.connect('theirs.db')
c.execute('create table docs(id integer primary key, body text, meta text)')
c.executemany('insert into docs values(?, ?, ?)', [
    (1, 'the quick brown fox', '{"tag": "animal", "n": 3}'),
    (2, 'lazy dogs sleep', '{"tag": "pet", "n": 5}'),
    (3, 'snow \U0001F600 and \u00e9', '{"tag": "odd", "n": 1}')])
c.commit()
PY

cat > ours.kob <<'KOB'
fconfigure stdout -translation lf
sqlite3 theirs theirs.db
puts [string equal [theirs onecolumn {select body from docs where id = 3}] "snow \U1F600 and \u00e9"]
theirs eval {create virtual table words using fts5(body)}
theirs eval {insert into words select body from docs}
puts [theirs eval {select body from words where words match 'quick OR dogs' order by rowid}]
puts [theirs eval {select json_extract(meta, '$.tag'), json_extract(meta, '$.n') + 1 from docs order by id}]
sqlite3 mine mine.db
mine eval {create table t(id, text, bytes)}
set text "nul\u0000 \U1F600 \u00e9"
set bytes [binary format c4 {0 1 254 255}]
mine eval {insert into t values(1, $text, $bytes)}
KOB
"$shell" ours.kob > out.txt
cat > expected.txt <<'TXT'
1
{the quick brown fox} {lazy dogs sleep}
animal 4 pet 6 odd 2
TXT
diff expected.txt out.txt

python3 - <<'PY'
import sqlite3
c = sqlite3.connect('mine.db')
c.text_factory = bytes
row = c.execute('select text, bytes from t').fetchone()
assert row == ('nul\x00 \U0001F600 \u00e9'.encode(), b'\x00\x01\xfe\xff'), row
PY

cat > crash.kob <<'KOB'
sqlite3 db crash.db
db eval {create table t(x)}
db eval {insert into t values('committed')}
db eval {pragma cache_size = 1; begin}
for {set i 0} {$i < 2000} {incr i} { db eval {insert into t values(randomblob(500))} }
close [open ready w]
after 30000
KOB
"$shell" crash.kob &
pid=$!
tries=0
while [ ! -e ready ] && [ $tries -lt 200 ]; do sleep 0.05; tries=$((tries + 1)); done
kill -9 $pid
wait $pid 2>/dev/null || true
[ -e crash.db-journal ]

python3 - <<'PY'
import sqlite3
c = sqlite3.connect('crash.db')
assert c.execute('pragma integrity_check').fetchone()[0] == 'ok'
assert c.execute('select x from t').fetchall() == [('committed',)]
PY
