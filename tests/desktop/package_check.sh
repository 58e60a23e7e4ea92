#!/bin/bash
# Builds the Debian package, unpacks it into a scratch root with dpkg -x and plays a show with
# the unpacked program.
# Usage: package_check.sh BUILD_DIR MAKE_DEMO_SHOW VERSION "RUNTIME PACKAGES"
set -u
build=$1
make_demo_show=$2
version=$3
runtime_packages=${4//;/ }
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

# Depends: what dpkg-shlibdeps found for the linked libraries, and the libraries loaded on
# first use.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libc6 libstdc++6 libqt6widgets6 $runtime_packages; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] \
        || fail "Depends lacks $package"
done
grep -qE 'libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "Depends carries no dpkg-shlibdeps versions"
duplicates=$(tr ',' '\n' <<<"$depends" | awk '{print $1}' | sort | uniq -d)
[ -z "$duplicates" ] || fail "Depends names twice: $duplicates"
[ "$(dpkg-deb -f "$deb" Package)" = lumivue ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/lumivue ./usr/share/applications/lumivue.desktop \
    ./usr/share/man/man1/lumivue.1 ./usr/share/mime/packages/lumivue.xml \
    ./usr/share/bash-completion/completions/lumivue \
    ./usr/share/icons/hicolor/scalable/apps/lumivue.svg ./usr/share/doc/lumivue/copyright; do
    grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done

# The unpacked program runs and plays a show of two pictures to its end.
root=$scratch/root
dpkg -x "$deb" "$root" || fail "dpkg -x"
program=$root/usr/bin/lumivue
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
