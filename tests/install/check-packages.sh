#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages of the build into a scratch folder and checks
# each package's files against the table of installed files, that the
# program's package depends on the libraries the program runs on (and the Qt
# platform plugins) but on nothing of the tools, that lintian finds neither
# error nor warning in either package, nor a program built without Debian's
# hardening flags, and that each packaged program
# answers --version without a display or a session bus.
#
# usage: check-packages.sh BUILD_DIR SOURCE_DIR CPACK
set -euo pipefail
build=$1
source=$2
cpack=$3
table=$source/tests/install/installed-files

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log" >&2
    fail "cpack could not build the packages"
}

for package in $(grep -v '^#' "$table" | awk 'NF { print $1 }' | sort -u); do
    files=("$scratch/${package}"_*.deb)
    [ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] || fail "no single ${package}_*.deb was built"
    deb=${files[0]}
    [ "$(dpkg-deb --field "$deb" Package)" = "$package" ] || fail "$deb is not the package $package"
    expected=$(grep -v '^#' "$table" | awk -v p="$package" '$1 == p { print "./usr/" $2 }' | sort)
    packaged=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
    if [ "$packaged" != "$expected" ]; then
        diff <(echo "$expected") <(echo "$packaged") >&2 || true
        fail "$package's files differ from $table (< expected, > packaged)"
    fi
done

# Depends, one package name a line.
depends=$(dpkg-deb --field "$scratch"/brelisko_*.deb Depends |
    tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | sort -u)
echo "brelisko depends on: $(echo $depends)"
for needed in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libqt6keychain1 \
    libcurl4 libmpg123-0 libsdl2-2.0-0 libtag1v5; do
    grep -qx "$needed" <<<"$depends" || fail "brelisko does not depend on $needed"
done
# The demo site's MP3 encoder would come in only with the tools.
for unwanted in brelisko-tools libmp3lame0; do
    if grep -qx "$unwanted" <<<"$depends"; then fail "brelisko depends on $unwanted"; fi
done
# The changelog's newest entry is the packages' version.
for deb in "$scratch"/*.deb; do
    package=$(dpkg-deb --field "$deb" Package)
    version=$(dpkg-deb --field "$deb" Version)
    logged=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/changelog.gz" | gzip -dc |
        sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
    [ "$logged" = "$version" ] || fail "$package $version's changelog begins with version '$logged'"
done

# Debian's own check of its packages: informational and pedantic tags may
# stay, but none of a program built without Debian's hardening flags.
lintian --version
tags=$(lintian -I --pedantic --no-tag-display-limit "$scratch"/*.deb 2>/dev/null || true)
echo "$tags"
if grep -q '^[EW]: ' <<<"$tags"; then fail "lintian reports errors or warnings"; fi
if grep -q ' hardening-' <<<"$tags"; then fail "lintian finds a program built without the hardening flags"; fi

mkdir "$scratch/root"
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$scratch/root"; done
for program in brelisko brelisko-probe brelisko-demosite; do
    said=$(env -i PATH=/usr/bin:/bin HOME="$scratch" "$scratch/root/usr/bin/$program" --version) ||
        fail "the packaged $program --version failed"
    grep -qx "$program $(dpkg-deb --field "$scratch"/brelisko_*.deb Version)" <<<"$(head -n 1 <<<"$said")" ||
        fail "the packaged $program --version says '$said'"
done
echo "packages: OK"
