#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lists every source file of the tree whose first two lines do not name its
# licence (SPDX-License-Identifier: GPL-3.0-or-later), and fails if any.
# usage: check-spdx.sh SOURCE_DIR
set -euo pipefail
cd "$1"
missing=0
while IFS= read -r -d '' file; do
    if ! head -n 2 "$file" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
        echo "no licence line: $file"
        missing=1
    fi
done < <(find . -path ./build -prune -o -path ./.git -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name CMakeLists.txt -o -name '*.cmake' -o -name '*.sh' -o -name '*.py' \
    -o -path './scripts/*' -o -path './.ci/*' -o -path './data/man/*' \
    -o -path './bench/*-bench' -o -name with-private-keyring \) -print0)
exit "$missing"
