#!/usr/bin/env bash
# The Debian packages as a user gets them: built with cpack from this build tree, checked with
# lintian, unpacked into a fresh tree (dpkg -x), and the installed programs run from there: their
# --version and --help (which name exactly the options of their manual pages, which render without
# warnings), the wizard's menu entry and the icon it names, and an import of a pstgen PST (mail,
# contacts, calendar and tasks) into the installed reference server.
# Usage: installed_package_test.sh SOURCE_DIR BUILD_DIR PROGRAM... (the programs this tree packs)
set -euo pipefail
source_dir=$1
build_dir=$2
shift 2
programs=("$@")
work=$(mktemp -d /tmp/tvk-package-test.XXXXXX)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build_dir" && cpack -G DEB -B "$work/debs" >/dev/null)
debs=()
for name in "${programs[@]}"; do
  debs+=("$(ls "$work/debs/${name}_"*.deb)") || fail "no package $name"
  dpkg -x "${debs[-1]}" "$work/root"
done
# One run for all: most of lintian's time is its start.
lintian --allow-root --fail-on error "${debs[@]}" || fail "lintian finds errors in ${debs[*]}"
bin=$work/root/usr/bin
man1=$work/root/usr/share/man/man1

# The options a text names: words that start with one or two dashes after a blank or a bracket.
options() { grep -oE '(^|[][ |])--?[A-Za-z][-A-Za-z]*' | sed -E 's/^[][ |]//' | sort -u; }
for name in "${programs[@]}"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$man1/$name.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$name.1 renders with warnings: $warnings"
  help=$("$bin/$name" --help 2>&1) || fail "$name --help fails"
  page=$(MANWIDTH=200 man -l "$man1/$name.1.gz" 2>/dev/null | sed -n '/^SYNOPSIS/,/^EXIT STATUS/p')
  diff <(options <<<"$help") <(options <<<"$page") || fail "$name --help and its manual page name different options"
done
"$bin/tvkimport" --version | grep -qx "tvkimport 1.0.0" || fail "tvkimport --version does not say 1.0.0"

# The wizard's version, its menu entry, and its icon where the entry's name leads in the hicolor theme.
if [[ " ${programs[*]} " == *" tvkimport-wizard "* ]]; then
  "$bin/tvkimport-wizard" --version | grep -qx "tvkimport-wizard 1.0.0" ||
    fail "tvkimport-wizard --version does not say 1.0.0"
  entry=$work/root/usr/share/applications/tvkimport-wizard.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate finds faults in $entry"
  [ "$(sed -n 's/^Exec=//p' "$entry")" = tvkimport-wizard ] || fail "$entry does not start tvkimport-wizard"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  xmllint --noout "$work/root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ||
    fail "no scalable icon $icon in the hicolor theme"
  # Started from the installed tree it shows its first page and waits for the user.
  status=0
  QT_QPA_PLATFORM=offscreen TVKIMPORT_WORKDIR="$work/wizard-state" TVKIMPORT_REGISTRY="$work/wizard.ini" \
    timeout 3 "$bin/tvkimport-wizard" >"$work/wizard.out" 2>&1 || status=$?
  [ "$status" = 124 ] || fail "the installed wizard ended with status $status: $(tail -5 "$work/wizard.out")"
fi

# An import of a generated PST into the installed server.
"$build_dir/tools/pstgen" "$source_dir/resources/sample/demo-mailbox.json" "$work/demo.pst" >/dev/null
"$bin/tvk-testserver" --db "$work/tarvik.db" --quiet >"$work/server.out" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/server.out" && break
  sleep 0.1
done
port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
[ -n "$port" ] || fail "the installed server did not start: $(cat "$work/server.out")"
cat >"$work/job.xml" <<XML
<TVKImport>
  <Server name="s"><serverName>127.0.0.1</serverName><port>$port</port><sslEnabled>0</sslEnabled></Server>
  <Account name="a"><userName>user@example.com</userName><password>secret</password></Account>
  <Data name="d"><PST>$work/demo.pst</PST></Data>
  <Options name="o"><importMails>1</importMails><importSentItems>1</importSentItems>
    <importContacts>1</importContacts><importCalendarItem>1</importCalendarItem><importTasks>1</importTasks></Options>
  <Import TargetAccount="a" Data="d" Server="s" Options="o"/>
</TVKImport>
XML
TVKIMPORT_WORKDIR="$work/state" TVKIMPORT_REGISTRY="$work/registry.ini" \
  "$bin/tvkimport" -NoPause "$work/job.xml" </dev/null >"$work/import.out" 2>&1 ||
  fail "the installed tvkimport failed: $(tail -5 "$work/import.out")"
"$bin/tvk-testserver" dump --db "$work/tarvik.db" --account user@example.com --no-bytes >"$work/dump.json"
# Items by kind, then the changed and the cancelled occurrences of the series.
arrived=$(python3 - "$work/dump.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
print(*(len(d[kind]) for kind in ("messages", "contacts", "appointments", "tasks")),
      *(sum(len(a["parsed"][part]) for a in d["appointments"]) for part in ("exceptions", "cancellations")))
PY
)
[ "$arrived" = "11 3 3 3 1 1" ] || fail "11 messages, 3 contacts, 3 appointments (one changed and one" \
  "cancelled occurrence) and 3 tasks expected on the server, found $arrived"
echo "installed packages (${programs[*]}): lintian without errors, manual pages match --help; 11 messages," \
  "3 contacts, 3 appointments with a changed and a cancelled occurrence, and 3 tasks imported"
