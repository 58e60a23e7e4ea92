#!/bin/bash
# Builds the Debian package, checks it with lintian and its fields, unpacks it into a scratch
# root with dpkg -x and plays a show with the unpacked program.
# Usage: package_check.sh BUILD_DIR MAKE_DEMO_SHOW VERSION "RUNTIME PACKAGES" MAINTAINER HARDENED
# (HARDENED: ON when the build has the hardening flags; the sanitizer builds have not.)
set -u
build=$1
make_demo_show=$2
version=$3
runtime_packages=${4//;/ }
maintainer=$5
hardened=$6
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log"; fail "cpack"; exit 1; }
deb=$(ls "$scratch"/out/lumivue_*.deb)
[ -f "$deb" ] || { fail "no package written"; exit 1; }

# Debian's checks: no error and no warning. Tags go to standard output; standard error holds
# lintian's own remarks (such as running as root, as CI does), which are not about the package.
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>"$scratch/lintian.err" \
    || fail "lintian: $(cat "$scratch/lintian.log" "$scratch/lintian.err")"
! grep -E '^[EW]: ' "$scratch/lintian.log" || fail "lintian reports errors or warnings"

# Depends: what dpkg-shlibdeps found for the linked libraries, the libraries loaded on first
# use, Qt's TIFF and WebP plug-ins (render writes them) and the caption fonts.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libc6 libstdc++6 libqt6widgets6 qt6-image-formats-plugins fonts-liberation2 \
    $runtime_packages; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] \
        || fail "Depends lacks $package"
done
grep -qE 'libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "Depends carries no dpkg-shlibdeps versions"
duplicates=$(tr ',' '\n' <<<"$depends" | awk '{print $1}' | sort | uniq -d)
[ -z "$duplicates" ] || fail "Depends names twice: $duplicates"
[ "$(dpkg-deb -f "$deb" Package)" = lumivue ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "Maintainer is not $maintainer"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/lumivue ./usr/share/applications/lumivue.desktop \
    ./usr/share/man/man1/lumivue.1.gz ./usr/share/mime/packages/lumivue.xml \
    ./usr/share/bash-completion/completions/lumivue \
    ./usr/share/icons/hicolor/scalable/apps/lumivue.svg ./usr/share/doc/lumivue/copyright \
    ./usr/share/doc/lumivue/changelog.gz; do
    grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done

# The unpacked program runs and plays a show of two pictures to its end.
root=$scratch/root
dpkg -x "$deb" "$root" || fail "dpkg -x"
program=$root/usr/bin/lumivue
# The changelog's newest entry is this version, signed by the Maintainer.
zcat "$root/usr/share/doc/lumivue/changelog.gz" >"$scratch/changelog"
while IFS='|' read -r field expected; do
    got=$(dpkg-parsechangelog -l "$scratch/changelog" -S "$field" 2>&1)
    [ "$got" = "$expected" ] || fail "the changelog's $field is '$got', not '$expected'"
done <<FIELDS
Version|$version
Maintainer|$maintainer
FIELDS
# A position-independent program; when hardened, full RELRO and checked buffer functions.
dynamic=$(readelf -d "$program")
grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "the program is not position-independent"
if [ "$hardened" = ON ]; then
    grep -q 'BIND_NOW' <<<"$dynamic" || fail "the program is not linked with -z now"
    readelf -lW "$program" | grep -q GNU_RELRO || fail "the program has no RELRO segment"
    readelf --dyn-syms -W "$program" | grep -q '__[a-z]*_chk' \
        || fail "the program calls no checked (_FORTIFY_SOURCE) functions"
fi
[ "$("$program" --version)" = "lumivue $version" ] || fail "lumivue --version"
mkdir -p "$scratch/show"
printf 'P6\n32 24\n255\n' >"$scratch/show/one.ppm"
head -c $((32 * 24 * 3)) /dev/zero | tr '\0' '\200' >>"$scratch/show/one.ppm"
cp "$scratch/show/one.ppm" "$scratch/show/two.ppm"
"$make_demo_show" "$scratch/show/Show.sho" "$scratch/show/one.ppm" "$scratch/show/two.ppm" \
    || fail "make_demo_show"
events=$("$program" play "$scratch/show/Show.sho" --simulate --no-loop 2>&1)
[ "$(grep -c '"slide"' <<<"$events")" -eq 2 ] || fail "the unpacked program did not show 2 slides: $events"
grep -q '"close"' <<<"$events" || fail "the unpacked program did not close the show: $events"

[ "$failures" -eq 0 ] && echo "package: all checks passed"
exit $((failures > 0))
