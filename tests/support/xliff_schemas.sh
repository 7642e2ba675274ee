#!/usr/bin/env bash
# xliff_schemas.sh - the official XLIFF 1.2 strict and 2.0 schemas for the
# tests, and the check of documents against them, offline.
#
#   xliff_schemas.sh fetch <dir>                  puts the schemas and a catalog in <dir>
#   xliff_schemas.sh check <dir> 1.2|2.0 <file>... validates each file (exit 1 if any fails)
#
# The schemas come from Debian's php-symfony-translation (Resources/schemas:
# xliff-core-1.2-strict.xsd, xliff-core-2.0.xsd, xml.xsd). It is fetched
# with `apt-get download`, which needs no root and installs nothing, and
# unpacked with `dpkg-deb -x`; it is never installed, since it pulls in PHP,
# and so it is no line of debian-packages.txt. KESTRANE_XLIFF_SCHEMAS_DEB
# names a .deb of it to use instead of downloading one. The catalog maps
# both schemas' imports of xml.xsd (1.2: the W3C's URL; 2.0: a relative
# path the package does not ship) to its local copy, so that xmllint
# --nonet never reaches for the network.
set -euo pipefail

package=php-symfony-translation

fetch() {
    local dir=$1
    local schemas=$dir/schemas
    if [ -f "$schemas/xliff-core-1.2-strict.xsd" ] && [ -f "$schemas/xliff-core-2.0.xsd" ] &&
        [ -f "$dir/catalog.xml" ]; then
        return 0
    fi
    local work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    local deb=${KESTRANE_XLIFF_SCHEMAS_DEB:-}
    if [ -z "$deb" ]; then
        if ! command -v apt-get >/dev/null ||
            ! (cd "$work" && apt-get download "$package" >/dev/null 2>&1); then
            echo "the XLIFF schemas need the Debian package $package (apt-get download $package failed)"
            return 1
        fi
        deb=$(ls "$work"/"$package"_*.deb)
    fi
    if ! command -v dpkg-deb >/dev/null || ! dpkg-deb -x "$deb" "$work/x"; then
        echo "the XLIFF schemas need the Debian package $package (dpkg-deb -x of $deb failed)"
        return 1
    fi
    local found
    found=$(find "$work/x" -type d -path '*Translation/Resources/schemas' | head -n 1)
    if [ -z "$found" ] || [ ! -f "$found/xliff-core-1.2-strict.xsd" ] ||
        [ ! -f "$found/xliff-core-2.0.xsd" ] || [ ! -f "$found/xml.xsd" ]; then
        echo "the Debian package $package holds no XLIFF schemas under Resources/schemas"
        return 1
    fi
    mkdir -p "$schemas/informativeCopiesOf3rdPartySchemas/w3c"
    cp "$found/xliff-core-1.2-strict.xsd" "$found/xliff-core-2.0.xsd" "$found/xml.xsd" "$schemas/"
    cp "$found/xml.xsd" "$schemas/informativeCopiesOf3rdPartySchemas/w3c/xml.xsd"
    local xml_xsd
    xml_xsd="file://$(cd "$schemas" && pwd)/xml.xsd"
    cat >"$dir/catalog.xml" <<CATALOG
<?xml version="1.0"?>
<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog">
  <system systemId="http://www.w3.org/2001/xml.xsd" uri="$xml_xsd"/>
  <uri name="http://www.w3.org/2001/xml.xsd" uri="$xml_xsd"/>
</catalog>
CATALOG
}

check() {
    local dir=$1 version=$2
    shift 2
    local schema
    case $version in
    1.2) schema=$dir/schemas/xliff-core-1.2-strict.xsd ;;
    2.0) schema=$dir/schemas/xliff-core-2.0.xsd ;;
    *)
        echo "xliff_schemas.sh: version 1.2 or 2.0, not $version"
        return 2
        ;;
    esac
    if ! command -v xmllint >/dev/null; then
        echo "the XLIFF schema check needs the Debian package libxml2-utils (xmllint)"
        return 1
    fi
    fetch "$dir"
    XML_CATALOG_FILES=$dir/catalog.xml xmllint --nonet --noout --schema "$schema" "$@"
}

case ${1:-} in
fetch) fetch "$2" ;;
check) check "${@:2}" ;;
*)
    echo "usage: xliff_schemas.sh fetch <dir> | check <dir> 1.2|2.0 <file>..."
    exit 2
    ;;
esac
