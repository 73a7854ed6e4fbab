#!/bin/sh
# Checks the Word and spreadsheet exports with a real office program: writes
# sample files, lets LibreOffice (headless) convert them back to text and
# compares the cells with what the protocol holds. Installs LibreOffice Writer
# and Calc (about 330 MB) when missing; not part of the normal test run.
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
if ! command -v soffice >/dev/null 2>&1; then
    echo "Installing: libreoffice-writer libreoffice-calc"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends libreoffice-writer libreoffice-calc
fi

cmake -S . -B build/office-check -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/office-check -j"$(nproc)" --target tst_OfficeFiles

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A profile of its own, so that the user's LibreOffice settings stay untouched;
# C locale, so that numbers come back with a decimal point.
office() {
    LC_ALL=C.UTF-8 soffice -env:UserInstallation="file://$work/profile" --headless "$@" >>"$work/soffice.log" 2>&1
}
# Text as compared: no byte-order mark, LF line ends.
plain() {
    sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' "$1"
}

printf 'Vorlagentext\nZweite Zeile\n' >"$work/template.txt"
office --convert-to docx:"MS Word 2007 XML" --outdir "$work" "$work/template.txt"

OFFICE_SAMPLE_DIR="$work" QT_QPA_PLATFORM=offscreen LANG=de_DE.UTF-8 \
    build/office-check/bin/tst_OfficeFiles writeSamples >"$work/samples.log" 2>&1 || {
    cat "$work/samples.log"
    exit 1
}

mkdir "$work/out"
office --convert-to "txt:Text (encoded):UTF8" --outdir "$work/out" "$work/sample.docx" "$work/sample-template.docx"
# Tab-separated, no text quotes, UTF-8, cells as shown.
office --convert-to "csv:Text - txt - csv (StarCalc):9,,76,1" --outdir "$work/out" "$work/sample.xlsx"

status=0
check() {
    if diff -u "$2" "$3" >"$work/diff"; then
        echo "ok   $1"
    else
        echo "FAIL $1"
        cat "$work/diff"
        status=1
    fi
}
for file in sample.txt sample-template.txt sample.csv; do
    if [ ! -f "$work/out/$file" ]; then
        echo "LibreOffice did not convert $file:"
        cat "$work/soffice.log"
        exit 1
    fi
    plain "$work/out/$file" >"$work/$file.got"
done
cat "$work/sample-docx.expected" "$work/template.txt" >"$work/sample-template.expected"

check "Word document: the table's cells in order" "$work/sample-docx.expected" "$work/sample.txt.got"
check "Word document with template: table first, template text after it" \
    "$work/sample-template.expected" "$work/sample-template.txt.got"
check "Workbook: one row per protocol row, every item in its column" "$work/sample-xlsx.expected" "$work/sample.csv.got"
exit $status
