#!/usr/bin/env bash
# The schema check itself: hand-written XLIFF 1.2 and 2.0 documents that are
# valid pass, and the same documents broken (1.2: no source-language, a
# state the schema does not know; 2.0: a unit without id) fail, each for
# the reason the schema gives.
#   xliff_schemas_test.sh <schemas.sh> <schemas dir> <fixtures dir>
set -uo pipefail
schemas=$1 dir=$2 fixtures=$3
failed=0
for version in 1.2 2.0; do
    if ! out=$("$schemas" check "$dir" "$version" "$fixtures/valid-$version.xlf" 2>&1); then
        echo "valid-$version.xlf is refused: $out"
        failed=1
    fi
done
expect_refused() {
    local version=$1 file=$2 reason=$3 out
    if out=$("$schemas" check "$dir" "$version" "$fixtures/$file" 2>&1); then
        echo "$file passes the $version schema"
        failed=1
    elif ! grep -qF -- "$reason" <<<"$out"; then
        echo "$file is refused, but not because of $reason: $out"
        failed=1
    fi
}
expect_refused 1.2 invalid-1.2.xlf "The attribute 'source-language' is required but missing"
expect_refused 1.2 invalid-1.2.xlf "'almost-done' is not a valid value"
expect_refused 2.0 invalid-2.0.xlf "The attribute 'id' is required but missing"
exit $failed
