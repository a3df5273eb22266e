#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from an already built build directory ($1) into a scratch directory and
# checks its control data, contents, documentation, completion, metadata and post-install step, and
# runs lintian, desktop-file-validate, appstreamcli and man on it. Nothing is installed on this machine.
set -euo pipefail

build=${1:?usage: test_package.sh BUILD_DIR}
build=$(cd "$build" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL $*" >&2; exit 1; }
ok() { echo "ok $*"; }
# The checkers the package must pass; scripts/deps installs them.
for tool in lintian desktop-file-validate appstreamcli man col dpkg-parsechangelog bash gzip; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps installs it)"
done
[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed (scripts/deps installs it)"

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
metainfo_id=invalid.example.quillscope
for f in usr/bin/quillscope usr/bin/quillscope-cli usr/bin/quillscope-devemu \
         usr/share/applications/quillscope.desktop usr/share/icons/hicolor/256x256/apps/quillscope.png \
         usr/share/doc/quillscope/copyright usr/share/doc/quillscope/changelog.gz \
         usr/share/man/man1/quillscope.1.gz usr/share/man/man1/quillscope-cli.1.gz \
         usr/share/man/man1/quillscope-devemu.1.gz usr/share/bash-completion/completions/quillscope-cli \
         "usr/share/metainfo/$metainfo_id.metainfo.xml" "usr/lib/systemd/system/quillscope-watch@.service"; do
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
desktop-file-validate "$desktop" || fail "desktop-file-validate"
ok "desktop-file-validate"
# PNG signature, then width and height from the IHDR chunk.
icon="$root/usr/share/icons/hicolor/256x256/apps/quillscope.png"
[ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "icon is not a PNG"
[ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = 0000010000000100 ] || fail "icon is not 256x256"
ok "icon is a 256x256 PNG"

# gzip -9n: maximum compression (XFL 2), and neither a file name (flag 8) nor a time in the header,
# so that the same sources give the same bytes.
check_gzip() {
    gzip -t "$1" || fail "$2 is not a valid gzip file"
    local flags mtime xfl
    flags=$(od -An -tu1 -j3 -N1 "$1" | tr -d ' ')
    mtime=$(od -An -tx1 -j4 -N4 "$1" | tr -d ' \n')
    xfl=$(od -An -tu1 -j8 -N1 "$1" | tr -d ' ')
    { [ $((flags & 8)) -eq 0 ] && [ "$mtime" = 00000000 ] && [ "$xfl" = 2 ]; } \
        || fail "$2 was not compressed with gzip -9n (flags $flags, time $mtime, xfl $xfl)"
}

# The copyright file in the DEP-5 format: every Files paragraph has a Copyright and a License whose
# text is given, GPL-3+ by the common licence file.
cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL-3 text"
copyright="$root/usr/share/doc/quillscope/copyright"
[ "$(head -n1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
    || fail "copyright does not start with the DEP-5 Format line"
awk 'BEGIN { RS = "" }
     /^Files:/ { files++; if ($0 !~ /\nCopyright: [^\n]/ || !match($0, /\nLicense: [^ \n]+/)) { print "incomplete: " $0; bad = 1 }
                 used[substr($0, RSTART + 10, RLENGTH - 10)] = 1 }
     /^License: [^ \n]+\n / { split($0, first, "\n"); sub(/^License: /, "", first[1]); texts[first[1]] = 1 }
     END { if (!files) { print "no Files paragraph"; bad = 1 }
           for (l in used) if (!(l in texts)) { print "no text for " l; bad = 1 }
           exit bad }' "$copyright" || fail "copyright paragraphs"
awk 'BEGIN { RS = "" } /^Files: \*\n/ && /\nLicense: GPL-3\+/ { found = 1 } END { exit !found }' "$copyright" \
    || fail "copyright: Files: * is not GPL-3+"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "copyright does not refer to /usr/share/common-licenses/GPL-3"
ok "copyright file in the DEP-5 format, GPL-3+ with the common licence file; LICENSE is the GPL-3 text"

# The changelog: a Debian changelog made from CHANGELOG.md, its newest entry the package version.
changelog="$root/usr/share/doc/quillscope/changelog.gz"
check_gzip "$changelog" changelog.gz
gzip -dc "$changelog" >"$scratch/changelog"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Source)" = quillscope ] || fail "changelog is not quillscope's"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] \
    || fail "changelog's newest version is $(dpkg-parsechangelog -l "$scratch/changelog" -S Version), not $version"
md_releases=$(sed -nE 's/^## \[?([0-9][^] ]*)\]? - ([0-9]{4}-[0-9]{2}-[0-9]{2}) *$/\1 \2/p' "$source_dir/CHANGELOG.md")
deb_releases=$(sed -nE 's/^quillscope \(([^)]+)\) .*/\1/p' "$scratch/changelog")
[ "$(awk '{print $1}' <<<"$md_releases")" = "$deb_releases" ] \
    || fail "changelog releases ($(echo $deb_releases)) are not CHANGELOG.md's ($(echo $md_releases))"
release_date=$(head -n1 <<<"$md_releases" | awk '{print $2}')
[ "$(date -u -d "$(dpkg-parsechangelog -l "$scratch/changelog" -S Date)" +%F)" = "$release_date" ] \
    || fail "changelog's date is not CHANGELOG.md's $release_date"
! awk '/^  / && length > 80' "$scratch/changelog" | grep -q . || fail "changelog has change lines longer than 80 characters"
ok "changelog.gz: Debian changelog of CHANGELOG.md's releases ($(echo $deb_releases)), newest $version of $release_date"

# The watch service: a valid template unit that systemd rates at most 2.0 exposed, running the
# packaged program as a user of its own with only the two capture capabilities; nothing enables it.
unit="$root/usr/lib/systemd/system/quillscope-watch@.service"
if command -v systemd-analyze >/dev/null; then
    # verify looks for ExecStart's program on this machine: it is checked in the package's tree.
    sed 's|^ExecStart=/usr/bin/|ExecStart='"$root"'/usr/bin/|' "$unit" >"$scratch/quillscope-watch@eth1.service"
    (cd "$scratch" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "quillscope-watch@eth1.service") \
        >"$scratch/verify.log" 2>&1 || { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify"; }
    ! grep -q . "$scratch/verify.log" || { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify warns"; }
    exposure=$(cd "$scratch" && systemd-analyze security --offline=true "quillscope-watch@eth1.service" 2>/dev/null |
        sed -nE 's/.*Overall exposure level for [^:]+: ([0-9.]+).*/\1/p')
    [ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the unit's exposure level is $exposure, over 2.0"
    ok "quillscope-watch@.service: systemd-analyze verify, exposure $exposure"
fi
grep -qx 'ExecStart=/usr/bin/quillscope-cli watch --interface %I' "$unit" || fail "the unit does not run the watch"
grep -qx 'DynamicUser=yes' "$unit" && grep -qx 'StateDirectory=quillscope' "$unit" \
    && grep -qx 'AmbientCapabilities=CAP_NET_RAW CAP_NET_ADMIN' "$unit" \
    && grep -qx 'CapabilityBoundingSet=CAP_NET_RAW CAP_NET_ADMIN' "$unit" || fail "the unit's user or capabilities"
# Fault: the system call filter refuses what a hook's process needs to give up the service's power
# (capset, Landlock), so every hook is refused; or hooks may fork without bound.
grep -qx 'SystemCallFilter=capset landlock_create_ruleset landlock_add_rule landlock_restrict_self' "$unit" \
    && grep -qxE 'TasksMax=[0-9]+' "$unit" || fail "the unit's filter keeps hooks from giving up its power, or no TasksMax"
! dpkg-deb -e "$deb" "$scratch/control" 2>/dev/null || ! grep -qs 'systemctl\|deb-systemd' "$scratch/control"/* \
    || fail "a maintainer script enables or starts the service"
ok "the unit runs the watch as a dynamic user with CAP_NET_RAW and CAP_NET_ADMIN only, hooks can give them up, and nothing enables it"

# The manual pages: the sources in man/, formatted without a groff warning, found by name.
for page in quillscope quillscope-cli quillscope-devemu; do
    gz="$root/usr/share/man/man1/$page.1.gz"
    check_gzip "$gz" "$page.1.gz"
    gzip -dc "$gz" | cmp -s - "$source_dir/man/$page.1" || fail "$page.1.gz is not man/$page.1"
    warnings=$(man --warnings -E UTF-8 -l "$gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings -l $page.1.gz: $warnings"
    [ "$(MANPATH="$root/usr/share/man" man -w "$page")" = "$gz" ] || fail "man -w $page does not find $gz"
done
MANPATH="$root/usr/share/man" MANWIDTH=80 man quillscope-cli 2>/dev/null | col -b >"$scratch/man.txt"
for heading in NAME SYNOPSIS COMMANDS "EXIT STATUS"; do
    grep -qx "$heading" "$scratch/man.txt" || fail "man quillscope-cli shows no $heading section"
done
ok "manual pages of the three programs: gzip -9n of man/, no groff warnings, man quillscope-cli shows the page"

# The AppStream metadata: valid, for the desktop entry in the package, with a screenshot and this release.
metainfo="$root/usr/share/metainfo/$metainfo_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate --no-net"; }
appstreamcli validate-tree --no-net "$root" >>"$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate-tree --no-net"; }
! grep -Eq '^ *[EW]: ' "$scratch/appstream.log" || { cat "$scratch/appstream.log" >&2; fail "appstreamcli reports errors or warnings"; }
sed 's/^/  /' "$scratch/appstream.log"
grep -q "<id>$metainfo_id</id>" "$metainfo" || fail "metainfo id is not $metainfo_id"
grep -q '<launchable type="desktop-id">quillscope.desktop</launchable>' "$metainfo" || fail "metainfo launchable"
grep -Eq '<image>https://[^<]+\.png</image>' "$metainfo" || fail "metainfo has no screenshot image"
grep -q "<release version=\"$version\" date=\"$release_date\"" "$metainfo" \
    || fail "metainfo has no release $version of $release_date"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "metainfo project_license"
ok "appstreamcli validate and validate-tree (--no-net): metainfo for quillscope.desktop, screenshot, release $version"

# The bash completion, as a fresh shell finds it: bash-completion's own loader looks the command's
# name up under XDG_DATA_DIRS, here the package's tree, as under /usr/share once installed.
completion="$root/usr/share/bash-completion/completions/quillscope-cli"
bash -n "$completion" || fail "the completion is not valid bash"
cat >"$scratch/complete.bash" <<'COMPLETE'
# Prints the completions of the line $1 (its last word is the one being completed), one a line.
source /usr/share/bash-completion/bash_completion
_completion_loader quillscope-cli
registered=$(complete -p quillscope-cli) || exit 1
shopt -s extdebug
[ "$(declare -F _quillscope_cli | cut -d' ' -f3-)" = "$COMPLETION_FILE" ] || { echo "loaded from elsewhere" >&2; exit 1; }
line=$1
COMP_LINE=$line
COMP_POINT=${#line}
read -ra COMP_WORDS <<<"${line//=/ = }"
[[ $line != *" " ]] || COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
function=${registered#*-F }
function=${function%% *}
"$function" quillscope-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
COMPLETE
completions() {
    (cd "$scratch/files" && env -i PATH="$PATH" HOME="$scratch" XDG_DATA_DIRS="$root/usr/share" \
        COMPLETION_FILE="$completion" bash --norc --noprofile "$scratch/complete.bash" "$1" | sort | xargs) \
        || fail "completing '$1'"
}
mkdir -p "$scratch/files/plans"
touch "$scratch/files/plan.csv" "$scratch/files/password"
cli="$root/usr/bin/quillscope-cli"
commands=$("$cli" --help | awk '/^Commands:/ { c = 1; next } c && !/^  [a-z]/ { c = 0 } c { print $1 }' | sort | xargs)
[ -n "$commands" ] || fail "no commands in quillscope-cli --help"
[ "$(completions "quillscope-cli ")" = "$commands" ] \
    || fail "'quillscope-cli <TAB>' gives '$(completions "quillscope-cli ")', not the commands '$commands'"
ok "quillscope-cli <TAB> completes to its commands: $commands"
[ "$(completions "quillscope-cli re")" = "reboot restore" ] || fail "'quillscope-cli re<TAB>': $(completions "quillscope-cli re")"
[ "$(completions "quillscope-cli help ")" = "$(xargs -n1 <<<"$commands" | grep -vx help | xargs)" ] \
    || fail "'quillscope-cli help <TAB>': $(completions "quillscope-cli help ")"
for command in $commands; do
    [ "$command" != help ] || continue
    "$cli" help "$command" >"$scratch/help.txt"
    options=$(grep -oE '^  (-[a-zA-Z], )?--[a-z0-9-]+' "$scratch/help.txt" | grep -oE -- '--[a-z0-9-]+' | sort | xargs)
    [ "$(completions "quillscope-cli $command -")" = "$options" ] \
        || fail "'quillscope-cli $command -<TAB>' gives '$(completions "quillscope-cli $command -")', not '$options'"
    formats=$(sed -nE 's/^  --format <FORMAT> +([a-z, ]+) \(default.*/\1/p' "$scratch/help.txt" | tr -d , | xargs -n1 | sort | xargs)
    [ -n "$formats" ] || fail "no --format values in quillscope-cli help $command"
    [ "$(completions "quillscope-cli $command --format ")" = "$formats" ] \
        || fail "'quillscope-cli $command --format <TAB>' gives '$(completions "quillscope-cli $command --format ")', not '$formats'"
done
ok "each command's options and --format values complete as its help lists them"
[ "$(completions "quillscope-cli list --format=js")" = "json jsonl" ] || fail "'--format=js<TAB>': $(completions "quillscope-cli list --format=js")"
adapters=$(ls /sys/class/net | sort | xargs)
[ "$(completions "quillscope-cli watch --interface ")" = "$adapters" ] \
    || fail "'--interface <TAB>' gives '$(completions "quillscope-cli watch --interface ")', not the adapters '$adapters'"
[ "$(completions "quillscope-cli apply pl")" = "plan.csv plans" ] || fail "'apply pl<TAB>': $(completions "quillscope-cli apply pl")"
[ "$(completions "quillscope-cli set --password-file pa")" = "password" ] \
    || fail "'--password-file pa<TAB>': $(completions "quillscope-cli set --password-file pa")"
[ -z "$(completions "quillscope-cli set --ip ")" ] || fail "'--ip <TAB>' offers: $(completions "quillscope-cli set --ip ")"
# --hook-env offers the environment's variables (completions() runs with a few only).
[ "$(completions "quillscope-cli watch --hook-env XDG_")" = "XDG_DATA_DIRS" ] \
    || fail "'--hook-env XDG_<TAB>': $(completions "quillscope-cli watch --hook-env XDG_")"
ok "--format=VALUE, adapters ($adapters) for --interface, files for apply and --password-file, nothing for --ip, variables for --hook-env"

# lintian: no error and no warning (information lines are shown, not counted).
lintian_args=(--display-info --fail-on error,warning)
[ "$(id -u)" -ne 0 ] || lintian_args+=(--allow-root)
lintian_status=0
lintian "${lintian_args[@]}" "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
sed 's/^/  /' "$scratch/lintian.log"
! grep -Eq '^[EW]: ' "$scratch/lintian.log" || fail "lintian reports errors or warnings"
[ "$lintian_status" -eq 0 ] || fail "lintian exited with $lintian_status"
ok "lintian: no errors or warnings"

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
