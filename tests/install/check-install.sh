#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch folder and checks the tree against the
# table of installed files, the icons' pixel sizes, the desktop entry and the
# metainfo with Debian's validators, and that the entry, the metainfo, the
# icon and the program name one another.
#
# usage: check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
table=$source/tests/install/installed-files
app_id=io.github.brelisko.Brelisko

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR=$scratch cmake --install "$build" --prefix /usr >/dev/null
root=$scratch/usr

expected=$(grep -v '^#' "$table" | awk 'NF { print $2 }' | sort)
installed=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$installed" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$installed") >&2 || true
    fail "the installed files differ from $table (< expected, > installed)"
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for png in "$root"/share/icons/hicolor/*x*/apps/brelisko.png; do
    folder=$(basename "$(dirname "$(dirname "$png")")")
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print ($1 * 2^24 + $2 * 2^16 + $3 * 2^8 + $4), ($5 * 2^24 + $6 * 2^16 + $7 * 2^8 + $8) }')
    [ "${width}x${height}" = "$folder" ] || fail "$png is ${width}x${height}"
done

desktop=$root/share/applications/$app_id.desktop
metainfo=$root/share/metainfo/$app_id.metainfo.xml
desktop-file-validate --no-hints "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"

entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = brelisko ] || fail "the entry starts '$(entry Exec)', not the installed brelisko"
[ "$(entry Icon)" = brelisko ] || fail "the entry's icon is '$(entry Icon)', not the installed brelisko"
# Qt names an X11 window's class after the application name.
[ "$(entry StartupWMClass)" = Brelisko ] || fail "StartupWMClass '$(entry StartupWMClass)' is not the windows' class"
for key in Name GenericName Comment; do
    [ -n "$(sed -n "s/^$key\[ru\]=//p" "$desktop")" ] || fail "the entry has no $key[ru]"
done

grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
# The screenshots are the README's own pictures, each one of them.
listed=$(grep -o 'docs/screenshots/[^<"]*\.png' "$metainfo" | sort -u)
shown=$(grep -o 'docs/screenshots/[^)]*\.png' "$source/README.md" | sort -u)
[ -n "$shown" ] && [ "$listed" = "$shown" ] ||
    fail "the metainfo's screenshots ($listed) are not the README's ($shown)"
for picture in $listed; do
    [ -f "$source/$picture" ] || fail "$picture is not in the repository"
done
echo "install tree, icons, desktop entry and metainfo: OK"
