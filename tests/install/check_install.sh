#!/usr/bin/env bash
# Installs the build into a temporary folder and builds the Debian package there, then checks that
# every file lands where the desktop, the icon theme and man look for it. Needs no root.
# Usage: check_install.sh <source dir> <build dir> <project version> <icon sizes, separated by ','>
set -euo pipefail

source=$1
build=$2
version=$3
IFS=',' read -r -a sizes <<<"$4"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_file() {
    [[ -f "$1" ]] || fail "missing ${1#"$tmp"}"
}

# --- install tree ---
root=$tmp/root/usr
"${CMAKE:-cmake}" --install "$build" --prefix "$root" >/dev/null

[[ -x $root/bin/qvs-sim ]] || fail "bin/qvs-sim is not an executable"
out=$("$root/bin/qvs-sim" --version) || fail "installed qvs-sim --version failed"
[[ "$out" == *"$version"* ]] || fail "installed qvs-sim --version says '$out', expected $version"

# The parts qvs-sim hands the window and the HTTP interface over to, in the package's private folder,
# where the installed qvs-sim finds them.
for part in qvs-sim-http qvs-sim-window; do
    [[ -x $root/libexec/qvs-sim/$part ]] || fail "libexec/qvs-sim/$part is not an executable"
done
home=$tmp/home
mkdir -p "$home"
# A bad --api address is refused by the HTTP part, so this answer shows the hand-over worked.
code=0
out=$(HOME=$home "$root/bin/qvs-sim" --headless -c "$home/s.cli" --virtual-port "$home/tty" --api 1.2.3.4:1 2>&1) ||
    code=$?
[[ $code == 2 && "$out" == *"HTTP:"* ]] ||
    fail "installed qvs-sim with --api did not reach its HTTP part (exit $code): $out"

desktop=$root/share/applications/qvs-sim.desktop
expect_file "$desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
fi
grep -qx 'Exec=qvs-sim' "$desktop" || fail "desktop entry does not start qvs-sim"
grep -qx 'Icon=qvs-sim' "$desktop" || fail "desktop entry does not name the qvs-sim icon"

icons=$root/share/icons/hicolor
expect_file "$icons/scalable/apps/qvs-sim.svg"
for size in "${sizes[@]}"; do
    png=$icons/${size}x${size}/apps/qvs-sim.png
    expect_file "$png"
    [[ -f "$png" ]] && { file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not $size x $size"; }
done

manpage=$root/share/man/man1/qvs-sim.1.gz
expect_file "$manpage"
found=$(man -M "$root/share/man" -w qvs-sim 2>/dev/null) || true
[[ "$found" == "$manpage" ]] || fail "man does not find the page in the installed tree (got '$found')"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manpage" 2>&1 >/dev/null) || fail "man cannot render the page"
[[ -z "$warnings" ]] || fail "man page renders with warnings: $warnings"
zcat "$manpage" | grep -q "$version" || fail "man page does not carry the version $version"

[[ -x $root/bin/qvs-master ]] || fail "bin/qvs-master is not an executable"
out=$("$root/bin/qvs-master" --version) || fail "installed qvs-master --version failed"
[[ "$out" == *"$version"* ]] || fail "installed qvs-master --version says '$out', expected $version"
master_page=$root/share/man/man1/qvs-master.1.gz
expect_file "$master_page"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$master_page" 2>&1 >/dev/null) ||
    fail "man cannot render the qvs-master page"
[[ -z "$warnings" ]] || fail "qvs-master man page renders with warnings: $warnings"
expect_file "$root/share/qvs-sim/wireshark/qvs.lua"

docdir=$root/share/doc/qvs-sim
expect_file "$docdir/README.md"
expect_file "$docdir/copyright"
expect_file "$docdir/changelog.Debian.gz"
for example in "$source"/examples/*; do
    expect_file "$docdir/examples/${example##*/}"
done
metainfo=$root/share/metainfo/org.example.qvs_sim.metainfo.xml
expect_file "$metainfo"
if command -v appstreamcli >/dev/null; then
    # Offline, so the check needs no network; the file names no web address that could fail online.
    appstreamcli validate --pedantic --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 ||
        { cat "$tmp/appstream.log" >&2; fail "appstreamcli validate --pedantic rejects the metainfo"; }
    grep -q 'https\?://' "$metainfo" && fail "the metainfo names a web address, which online validation fetches"
fi
if command -v mandoc >/dev/null; then
    for page in "$manpage" "$master_page"; do
        lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint ${page##*/}: $lint"
    done
fi

# The service unit, checked with the installed program in place of /usr/bin/qvs-sim (which need not
# be installed here).
unit=$root/lib/systemd/system/qvs-sim@.service
expect_file "$unit"
if command -v systemd-analyze >/dev/null && [[ -f "$unit" ]]; then
    mkdir "$tmp/unit"
    sed "s|/usr/bin/qvs-sim|$root/bin/qvs-sim|" "$unit" >"$tmp/unit/qvs-sim@line1.service"
    out=$(systemd-analyze verify --man=no "$tmp/unit/qvs-sim@line1.service" 2>&1) ||
        fail "systemd-analyze verify rejects the unit: $out"
    # The sandbox: an exposure of 4.0 ("OK") or better.
    out=$(cd "$tmp/unit" && systemd-analyze security --offline=yes --threshold=40 --no-pager qvs-sim@line1.service 2>&1) ||
        fail "systemd-analyze security rates the unit above 4.0: $(tail -n 1 <<<"$out")"
fi
# The README's pictures are linked as docs/..., so they must sit beside it the same way.
grep -o '](docs/[^)]*)' "$source/README.md" | sed 's/^](//; s/)$//' | while read -r link; do
    [[ -f "$docdir/$link" ]] || echo "$link"
done >"$tmp/missing-links"
[[ ! -s "$tmp/missing-links" ]] || fail "README links missing from the docs: $(tr '\n' ' ' <"$tmp/missing-links")"

# --- Debian package ---
"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack failed"; exit 1; }
arch=$(dpkg --print-architecture)
# The upstream version with a Debian revision.
deb=$(ls "$tmp/package"/qvs-sim_"${version}"-[0-9]*_"${arch}".deb 2>/dev/null | head -n 1)
[[ -f "$deb" ]] || { fail "no package qvs-sim_${version}-<revision>_${arch}.deb: $(ls "$tmp/package")"; exit 1; }

[[ "$(dpkg-deb -f "$deb" Package)" == qvs-sim ]] || fail "package name is not qvs-sim"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version"-[0-9]* ]] || fail "package version is not $version-<revision>"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6core6 libudev1 libc6 qt6-qpa-plugins; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[[ -n "$(dpkg-deb -f "$deb" Description)" ]] || fail "package has no description"
[[ -n "$(dpkg-deb -f "$deb" Maintainer)" ]] || fail "package has no maintainer"

# Nothing may run on install or removal: the user's settings and logs are never touched.
dpkg-deb -e "$deb" "$tmp/control"
for script in preinst postinst prerm postrm; do
    [[ ! -e "$tmp/control/$script" ]] || fail "package carries a $script script"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
(cd "$tmp/root" && find . -type f | sed 's|^\.||') | sort >"$tmp/installed"
while read -r path; do
    grep -qxF "$path" "$tmp/contents" || fail "package lacks $path"
done <"$tmp/installed"
grep -v '^/usr/' "$tmp/contents" | grep -vx '/' && fail "package holds files outside /usr"
dpkg-deb -x "$deb" "$tmp/unpacked"
file "$tmp/unpacked/usr/bin/qvs-sim" | grep -q 'not stripped' && fail "packaged program is not stripped"

# What Debian's own checker says: no error and no warning (infos and pedantic notes are listed).
if command -v lintian >/dev/null; then
    lintian --display-info --pedantic --no-tag-display-limit "$deb" >"$tmp/lintian.log" 2>&1 || true
    grep -E '^[EW]: ' "$tmp/lintian.log" >&2 && fail "lintian reports errors or warnings"
    grep -E '^[IPX]: ' "$tmp/lintian.log" || true
fi

if ((failures > 0)); then
    echo "$failures install check(s) failed" >&2
    exit 1
fi
echo "install tree and package ${deb##*/} ($(du -k "$deb" | cut -f1) KiB) are complete"
