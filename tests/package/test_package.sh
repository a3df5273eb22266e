#!/usr/bin/env bash
# Builds the Debian package from an already built build directory ($1) into a scratch directory and
# checks its control data, contents and post-install step. Nothing is installed on this machine.
set -euo pipefail

build=${1:?usage: test_package.sh BUILD_DIR}
build=$(cd "$build" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL $*" >&2; exit 1; }
ok() { echo "ok $*"; }

[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$scratch"/*.deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
ok "cpack built $(basename "$deb")"

# The package version is the project version with three parts (2.7 -> 2.7.0).
version=$(sed -n 's/^project(Quillscope VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in $source_dir/CMakeLists.txt"
case $version in *.*.*) ;; *) version="$version.0" ;; esac
arch=$(dpkg --print-architecture)

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillscope ] || fail "Package is '$(field Package)'"
ok "package name quillscope"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
ok "version $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', expected $arch"
[ "$(basename "$deb")" = "quillscope_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"
ok "architecture $arch and Debian file name"
depends=$(field Depends)
grep -Eq '(^|[ ,])libcap2-bin([ ,(]|$)' <<<"$depends" || fail "Depends lacks libcap2-bin: $depends"
ok "Depends lists libcap2-bin"
grep -Eq '(^|[ ,])fonts-wqy-microhei([ ,(]|$)' <<<"$depends" || fail "Depends lacks a CJK font: $depends"
ok "Depends lists a font with the Chinese texts"
# When the build found dpkg-shlibdeps, the libraries' packages are listed too.
if grep -q '^set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON")' "$build/CPackConfig.cmake"; then
    { grep -q 'libpcap' <<<"$depends" && grep -q 'libqt5widgets5' <<<"$depends"; } \
        || fail "Depends lacks the libraries found by dpkg-shlibdeps: $depends"
    ok "Depends lists libpcap and Qt from dpkg-shlibdeps"
fi

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in usr/bin/quillscope usr/bin/quillscope-cli usr/bin/quillscope-devemu \
         usr/share/applications/quillscope.desktop usr/share/icons/hicolor/256x256/apps/quillscope.png; do
    grep -qx "\./$f" <<<"$listing" || fail "package lacks $f"
    ok "package has $f"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/quillscope usr/bin/quillscope-cli usr/bin/quillscope-devemu; do
    [ "$(stat -c %a "$root/$f")" = 755 ] || fail "$f has mode $(stat -c %a "$root/$f")"
    [ "$(head -c4 "$root/$f" | od -An -c | tr -d ' ')" = '177ELF' ] || fail "$f is not an ELF file"
done
ok "the programs are executable ELF files"
# The command-line program needs no widgets: it runs where no display or Qt Widgets is.
if command -v objdump >/dev/null; then
    needed=$(objdump -p "$root/usr/bin/quillscope-cli" | awk '/NEEDED/ {print $2}')
    grep -q 'libQt5Core' <<<"$needed" || fail "quillscope-cli does not link Qt Core: $needed"
    ! grep -Eq 'libQt5(Widgets|Gui)' <<<"$needed" || fail "quillscope-cli links Qt Widgets or Gui: $needed"
    ok "quillscope-cli links Qt Core but neither Qt Gui nor Qt Widgets"
fi
"$root/usr/bin/quillscope-cli" --help | grep -q "apply" || fail "quillscope-cli --help"
ok "quillscope-cli --help runs from the package"
desktop="$root/usr/share/applications/quillscope.desktop"
{ grep -qx 'Exec=quillscope' "$desktop" && grep -qx 'Icon=quillscope' "$desktop"; } \
    || fail "desktop entry does not start quillscope with its icon"
ok "desktop entry runs quillscope with icon quillscope"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    ok "desktop-file-validate"
else
    echo "skip desktop-file-validate (not installed)"
fi
# PNG signature, then width and height from the IHDR chunk.
icon="$root/usr/share/icons/hicolor/256x256/apps/quillscope.png"
[ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "icon is not a PNG"
[ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = 0000010000000100 ] || fail "icon is not 256x256"
ok "icon is a 256x256 PNG"

control="$scratch/control"
dpkg-deb -e "$deb" "$control"
postinst="$control/postinst"
[ -f "$postinst" ] || fail "package has no postinst"
[ "$(stat -c %a "$postinst")" = 755 ] || fail "postinst has mode $(stat -c %a "$postinst")"
ok "postinst is present with mode 755"
sh -n "$postinst" || fail "postinst is not valid sh"
ok "postinst is valid sh"

# Run the postinst with a stand-in setcap first on PATH: it records its arguments and never touches
# /usr/bin. Check the call on configure, that a failing setcap only warns, and no call on other actions.
fakebin="$scratch/fakebin"
mkdir "$fakebin"
cat >"$fakebin/setcap" <<'FAKE'
#!/bin/sh
echo "$*" >>"$SETCAP_LOG"
exit "${SETCAP_STATUS:-0}"
FAKE
chmod 755 "$fakebin/setcap"
[ "$(PATH="$fakebin:$PATH" command -v setcap)" = "$fakebin/setcap" ] || fail "stand-in setcap not first on PATH"
export SETCAP_LOG="$scratch/setcap.log"
PATH="$fakebin:$PATH" sh "$postinst" configure 2.6.0 || fail "postinst configure exited non-zero"
[ "$(cat "$SETCAP_LOG")" = "$(printf '%s\n' "cap_net_raw,cap_net_admin=eip /usr/bin/quillscope" \
                                                "cap_net_raw,cap_net_admin=eip /usr/bin/quillscope-cli")" ] \
    || fail "postinst configure called setcap with: $(cat "$SETCAP_LOG")"
ok "postinst configure gives cap_net_raw,cap_net_admin to /usr/bin/quillscope and /usr/bin/quillscope-cli"
rm -f "$SETCAP_LOG"
PATH="$fakebin:$PATH" SETCAP_STATUS=1 sh "$postinst" configure 2>"$scratch/warn" \
    || fail "postinst configure fails when setcap fails"
grep -qi warning "$scratch/warn" || fail "postinst gave no warning when setcap failed"
ok "postinst only warns when setcap fails"
rm -f "$SETCAP_LOG"
PATH="$fakebin:$PATH" sh "$postinst" abort-upgrade || fail "postinst abort-upgrade exited non-zero"
[ ! -e "$SETCAP_LOG" ] || fail "postinst abort-upgrade called setcap"
ok "postinst abort-upgrade leaves capabilities alone"
