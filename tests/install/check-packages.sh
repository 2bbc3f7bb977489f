#!/usr/bin/env bash
# Builds the Debian packages of the build into a scratch folder and checks
# each package's files against the table of installed files, and that the
# program's package depends on the libraries the program runs on (and the Qt
# platform plugins) but on nothing of the tools.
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
    libcurl4 libmpg123-0 libsdl2-2.0-0; do
    grep -qx "$needed" <<<"$depends" || fail "brelisko does not depend on $needed"
done
# The demo site's MP3 encoder would come in only with the tools.
for unwanted in brelisko-tools libmp3lame0; do
    if grep -qx "$unwanted" <<<"$depends"; then fail "brelisko depends on $unwanted"; fi
done
echo "packages: OK"
