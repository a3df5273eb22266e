#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the manual pages in man/ against what the programs built in a build directory say of
# themselves, so that the two cannot drift apart: every option of --help (short and long name, value
# name, default, --format values) is a tagged paragraph of the page's OPTIONS section (for
# quillscope-cli: of the command's own subsection, with the command's usage line), every command is a
# subsection, every exit status is in EXIT STATUS, and the page documents nothing the program lacks.
# Usage: test_manpages.sh QUILLSCOPE QUILLSCOPE_CLI QUILLSCOPE_DEVEMU
set -euo pipefail

gui=${1:?usage: test_manpages.sh QUILLSCOPE QUILLSCOPE_CLI QUILLSCOPE_DEVEMU}
cli=${2:?usage: test_manpages.sh QUILLSCOPE QUILLSCOPE_CLI QUILLSCOPE_DEVEMU}
emu=${3:?usage: test_manpages.sh QUILLSCOPE QUILLSCOPE_CLI QUILLSCOPE_DEVEMU}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8

fail() { echo "FAIL $*" >&2; exit 1; }
ok() { echo "ok $*"; }
for tool in man col; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps installs man-db)"
done

# The page as text, one paragraph a line: no hyphenation, no justification, no overstrikes, no tabs.
render() { MANWIDTH=1000 man --nh --nj -E UTF-8 -l "$1" 2>/dev/null | col -bx; }
# The lines of section $2 (a heading at column 0) of the rendered text in file $1.
section() { awk -v name="$2" '/^[^ ]/ { inside = ($0 == name); next } inside' "$1"; }
# The lines of subsection $2 (a heading at column 3) of the text in file $1.
subsection() { awk -v name="$2" '/^   [^ ]/ { inside = ($0 == "   " name); next } inside' "$1"; }
# Tagged paragraphs whose tag starts with a dash, one a line: the tag line, then its body.
option_paragraphs() {
    awk '/^       -/ { if (p != "") print p; p = $0; next }
         /^       [^ ]/ || /^[^ ]/ { if (p != "") print p; p = ""; next }
         /^              / && p != "" { p = p " " $0 }
         END { if (p != "") print p }' "$1" | tr -s ' ' | sed 's/^ //'
}
# Tags of a section's tagged paragraphs that are not options (exit statuses), one a line.
plain_tags() { grep -E '^       [^ -]' "$1" | awk '{print $1}'; }

# Options of a Qt help text ($1), one a line: "SHORT|LONG|VALUE|DESCRIPTION" (SHORT and VALUE may be
# empty). The description's continuation lines are joined.
help_options() {
    awk '/^Options:/ { inside = 1; next }
         inside && /^[^ ]/ { inside = 0 }
         inside && /^  -/ {
             if (o != "") print o
             line = $0; sub(/^  /, "", line)
             short = ""; if (match(line, /^-[A-Za-z], /)) { short = substr(line, 2, 1); line = substr(line, 5) }
             match(line, /^--[a-z0-9-]+/); long = substr(line, 3, RLENGTH - 2); line = substr(line, RLENGTH + 1)
             value = ""; if (match(line, /^ <[^>]+>/)) { value = substr(line, 3, RLENGTH - 3); line = substr(line, RLENGTH + 1) }
             sub(/^ +/, "", line); o = short "|" long "|" value "|" line; next }
         inside && /^   +[^ ]/ && o != "" { l = $0; sub(/^ +/, "", l); o = o " " l; next }
         inside && /^$/ { if (o != "") print o; o = "" }
         END { if (o != "") print o }' "$1"
}

# Checks the options of help text $2 against the rendered section (or subsection) in file $3; $1
# names what is checked in messages.
check_options() {
    local what=$1 help=$2 part=$3
    local paragraphs="$scratch/paragraphs"
    option_paragraphs "$part" >"$paragraphs"
    local count=0 short long value description tag paragraph default pattern formats f
    while IFS='|' read -r short long value description; do
        tag="--$long"
        [ -z "$short" ] || tag="-$short, $tag"
        [ -z "$value" ] || tag="$tag $value"
        paragraph=$(awk -v tag="$tag" 'index($0, tag) == 1 && (length($0) == length(tag) || substr($0, length(tag) + 1, 1) == " ")' "$paragraphs")
        [ -n "$paragraph" ] || fail "$what: no paragraph tagged '$tag' in the manual page"
        [ "$(wc -l <<<"$paragraph")" -eq 1 ] || fail "$what: '$tag' is documented more than once"
        # "(default 3)", "(default "build 7")", "(default 0: never)" give 3, "build 7" and 0.
        default=$(sed -nE 's/.*\(default "([^"]+)".*/\1/p; t; s/.*\(default ([^ ,);]+).*/\1/p' <<<"$description" | sed 's/[:.]$//')
        if [ -n "$default" ]; then
            pattern=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$default")
            grep -Eq "default (\"$pattern\"|$pattern)([^[:alnum:]]|$)" <<<"$paragraph" \
                || fail "$what: '$tag' does not give the default $default: $paragraph"
        fi
        if [ "$long" = format ]; then
            formats=$(sed -nE 's/^([a-z, ]+) \(default.*/\1/p' <<<"$description" | tr -d ,)
            [ -n "$formats" ] || fail "$what: no format values in the help of --format: $description"
            for f in $formats; do
                grep -Eq "(^|[^a-z])$f([^a-z]|$)" <<<"${paragraph#"$tag"}" || fail "$what: --format value $f is not in: $paragraph"
            done
        fi
        count=$((count + 1))
    done < <(help_options "$help")
    [ "$count" -gt 0 ] || fail "$what: no options found in the help text"
    # The other way round: every option the page documents is one the program has.
    local documented known
    known=$(help_options "$help" | awk -F'|' '{ if ($1 != "") print "-" $1; print "--" $2 }')
    while read -r documented; do
        grep -qxF -- "$documented" <<<"$known" || fail "$what: the manual page documents $documented, which the help lacks"
    done < <(sed -E 's/^((-[A-Za-z], )?--?[A-Za-z0-9-]+).*/\1/; s/, /\n/' "$paragraphs")
    ok "$what: all $count options of the help in the manual page, with value names and defaults, and no others"
}

# The page's .TH names the project version, and groff has nothing to warn of.
version=$(sed -n 's/^project(Quillscope VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in $source_dir/CMakeLists.txt"
for page in quillscope quillscope-cli quillscope-devemu; do
    src="$source_dir/man/$page.1"
    [ -f "$src" ] || fail "no manual page $src"
    grep -Eq "^\.TH [^ ]+ 1 [^ ]+ \"Quillscope $version\"" "$src" || fail "$page.1: .TH does not name Quillscope $version"
    warnings=$(man --warnings -E UTF-8 -l "$src" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1: man --warnings: $warnings"
    render "$src" >"$scratch/$page.txt"
    name=$(section "$scratch/$page.txt" NAME | grep -v '^$')
    { [ "$(wc -l <<<"$name")" -eq 1 ] && grep -Eq "^       $page - [a-z]" <<<"$name"; } \
        || fail "$page.1: NAME is not one line '$page - what it does': $name"
    ok "$page.1: NAME, version $version, no groff warnings"
done

# The window: its help needs no display, so it runs without a platform plugin chosen.
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$gui" --help >"$scratch/gui.help" || fail "quillscope --help"
section "$scratch/quillscope.txt" OPTIONS >"$scratch/gui.options"
check_options "quillscope" "$scratch/gui.help" "$scratch/gui.options"

"$emu" --help >"$scratch/emu.help" || fail "quillscope-devemu --help"
section "$scratch/quillscope-devemu.txt" OPTIONS >"$scratch/emu.options"
check_options "quillscope-devemu" "$scratch/emu.help" "$scratch/emu.options"

# quillscope-cli: the summary's options, commands and exit statuses, then each command's help.
page="$scratch/quillscope-cli.txt"
"$cli" --help >"$scratch/cli.help" || fail "quillscope-cli --help"
section "$page" OPTIONS >"$scratch/cli.options"
check_options "quillscope-cli" "$scratch/cli.help" "$scratch/cli.options"

commands=$(awk '/^Commands:/ { inside = 1; next } inside && !/^  [a-z]/ { inside = 0 } inside { print $1 }' "$scratch/cli.help")
[ "$(wc -w <<<"$commands")" -ge 6 ] || fail "quillscope-cli --help lists too few commands: $commands"
section "$page" COMMANDS >"$scratch/cli.commands"
subsections=$(sed -n 's/^   \([^ ].*\)$/\1/p' "$scratch/cli.commands")
[ "$(sort <<<"$commands")" = "$(sort <<<"$subsections")" ] \
    || fail "commands in --help ($(echo $commands)) differ from the page's COMMANDS subsections ($(echo $subsections))"
ok "quillscope-cli: the page has one subsection for each command of --help: $(echo $commands)"

for command in $commands; do
    [ "$command" != help ] || continue
    "$cli" help "$command" >"$scratch/$command.help" || fail "quillscope-cli help $command"
    subsection "$scratch/cli.commands" "$command" >"$scratch/$command.part"
    usage=$(sed -n '1s/^Usage: //p' "$scratch/$command.help")
    [ -n "$usage" ] || fail "quillscope-cli help $command has no usage line"
    grep -qxF "       $usage" "$scratch/$command.part" || fail "the $command subsection lacks the usage line '$usage'"
    check_options "quillscope-cli $command" "$scratch/$command.help" "$scratch/$command.part"
done
subsection "$scratch/cli.commands" help | grep -qxF "       quillscope-cli help [command]" \
    || fail "the help subsection lacks its usage line"

statuses=$(awk '/^Exit statuses:/ { inside = 1; next } inside && /^[^ ]/ { inside = 0 }
                inside && /^  [0-9]/ { print $1 }' "$scratch/cli.help")
[ "$(wc -w <<<"$statuses")" -ge 10 ] || fail "quillscope-cli --help lists too few exit statuses: $statuses"
section "$page" "EXIT STATUS" >"$scratch/cli.status"
[ "$(sort -n <<<"$statuses")" = "$(plain_tags "$scratch/cli.status" | sort -n)" ] \
    || fail "exit statuses of --help ($(echo $statuses)) differ from the page's ($(plain_tags "$scratch/cli.status" | xargs))"
ok "quillscope-cli: every exit status of --help in EXIT STATUS, and no others: $(echo $statuses)"
