#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Holds the documents to the tree; docs/hacking.md, "The documents", says
# what it checks. Each finding names the document, the line and what the tree
# has instead.
# Usage: check_docs.sh CTEST BUILD_DIR, a built tree
set -euo pipefail
set -f # words from the documents are not file patterns, unless exists() says so
ctest=$1
build=$(realpath "$2")
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
found=0
finding() {
    echo "$1: $2" >&2
    found=1
}
# The document and line of the first line that matches the pattern given.
at() { echo "$1:$(grep -n -m 1 -e "$2" "$1" | cut -d: -f1)"; }
# The words of a list on one line.
inline() { tr '\n' ' ' | sed 's/ $//'; }
# `backticked` words on a line.
# shellcheck disable=SC2016 # the backticks are the markdown's, not the shell's
ticked() { grep -o '`[^`]*`' <<<"$1" | tr -d '`' || true; }
# Whether a path, or a file pattern, names something in the tree.
exists() {
    local f
    set +f
    for f in $1; do
        [ -e "$f" ] && set -f && return 0
    done
    set -f
    return 1
}

# The rows of the table under the first heading that holds the text given,
# as "LINE<tab>first cell<tab>second cell", header and rule left out.
table() {
    awk -v want="$2" -F'|' '/^#/ { if (seen) exit; on = index($0, want) > 0; next }
        on && /^\|/ { if (++seen > 2) printf "%d\t%s\t%s\n", NR, $2, $3; next }
        on && seen { exit }' "$1"
}

# The layout table: every tracked file lies under a path it lists, and every
# path it lists is tracked. A name without a directory is in the one before
# it in its row.
tracked=$(git ls-files)
listed=()
while IFS=$'\t' read -r line cell _; do
    dir=""
    for path in $(ticked "$cell"); do
        if [[ $path == */* ]]; then dir=${path%/*}/; else path=$dir$path; fi
        listed+=("$path")
        if ! grep -q -x -F -e "$path" <<<"$tracked" &&
            ! { [[ $path == */ ]] && awk -v p="$path" 'index($0, p) == 1 { f = 1 } END { exit !f }' \
                <<<"$tracked"; }; then
            finding "docs/hacking.md:$line" "the layout lists $path, which git does not track"
        fi
    done
done < <(table docs/hacking.md '## Layout')
while read -r file; do
    covered=""
    for path in "${listed[@]}"; do
        [[ $file == "$path" || ($path == */ && $file == "$path"*) ]] && covered=yes && break
    done
    [ -n "$covered" ] || finding "$(at docs/hacking.md '^## Layout')" "the layout has no row for the tracked file $file"
done <<<"$tracked"

# The labels: the table's are the ones CTest reports, and the tests it names
# for each are that label's, all of them. CTest is asked through a tree of
# its own, so that the build's logs are left alone.
echo "subdirs(\"$build\")" >"$work/CTestTestfile.cmake"
labels=$("$ctest" --test-dir "$work" --print-labels | sed -n 's/^  //p' | sort)
documented=""
while IFS=$'\t' read -r line cell tests; do
    label=$(ticked "$cell")
    documented+="$label"$'\n'
    names=$("$ctest" --test-dir "$work" -N -L "^$label\$" | sed -n 's/^ *Test *#[0-9]*: //p')
    patterns=""
    for name in $(ticked "$tests"); do
        pattern=$(sed 's/\./\\./g; s/\*/.*/g' <<<"$name")
        patterns+="$pattern"$'\n'
        grep -q -x -e "$pattern" <<<"$names" ||
            finding "docs/testing.md:$line" "no test labelled $label is named $name; they are: $(inline <<<"$names")"
    done
    unnamed=$(grep -v -x -e "${patterns%$'\n'}" <<<"$names" || true)
    [ -z "$unnamed" ] || finding "docs/testing.md:$line" "the $label row leaves out $(inline <<<"$unnamed")"
done < <(table docs/testing.md '## The layers and their labels')
if [ "$labels" != "$(sort <<<"${documented%$'\n'}")" ]; then
    finding "$(at docs/testing.md '^## The layers')" "the label table has $(sort <<<"${documented%$'\n'}" | inline), CTest reports $(inline <<<"$labels")"
fi

# The viewer's keys and menu entries, from its own handlers and menu.
keys=$( {
    sed -n "s/^ *case '\(.\)':.*/\1/p" src/interaction.cpp
    grep -q 'case keyEscape:' src/interaction.cpp && echo Escape
    sed -n 's/^ *case GLUT_KEY_\([A-Z]*\):.*/\1/p' src/interaction.cpp |
        awk '{ print substr($0, 1, 1) tolower(substr($0, 2)) }'
} | sort)
entries=$(sed -n 's/.*glutAddMenuEntry("\([^"]*\)".*/\1/p' src/interaction.cpp)

# Key names as the documents write them, one per line.
key_names() {
    sed 's/\\f[BIR]//g; s/\\-/-/g; s/`//g; s/arrow keys/Up Down Left Right/; s/\bplus\b/+/; s/\bminus\b/-/' |
        tr ',/' '  ' | sed 's/ or / /g' | tr -s ' ' '\n' | sed '/^$/d' | sort
}
# Compares what a document lists with the viewer's own; "some" allows a
# document that names only some of them.
compare() {
    local where=$1 what=$2 want=$3 have=$4 some=${5:-}
    if [ -n "$some" ]; then
        have=$(comm -23 <(sort -u <<<"$have") <(sort -u <<<"$want"))
        [ -z "$have" ] || finding "$where" "names $what the viewer does not have: $(inline <<<"$have")"
    elif [ "$have" != "$want" ]; then
        finding "$where" "lists the $what $(inline <<<"$have"); the viewer's are $(inline <<<"$want")"
    fi
}
# README.md: the two tables under "Keys and menu".
compare "$(at README.md '^| Key ')" keys "$keys" "$(table README.md '## Keys and menu' | cut -f2 | key_names)"
compare "$(at README.md '^| Entry ')" "menu entries" "$entries" "$(awk -F'|' '/^\| Entry/ { on = 1; next }
    on && /^\|/ { if ($2 !~ /---/) { gsub(/ /, "", $2); print $2 }; next } on { exit }' README.md)"
# The man page: the tags of its KEYS and MENU sections.
man_tags() {
    awk -v want="$1" '/^\.SH/ { on = $2 == want; next } on && prev == ".TP" { sub(/^\.B /, ""); print }
        { prev = $0 }' data/quendal.1
}
compare "$(at data/quendal.1 '^\.SH KEYS')" keys "$keys" "$(man_tags KEYS | key_names)"
compare "$(at data/quendal.1 '^\.SH MENU')" "menu entries" "$entries" "$(man_tags MENU)"
# The Windows README: the first column of its Keys and Menu lists.
windows_list() {
    awk -v want="$1" '/^[A-Z]/ { on = index($0, want) == 1; next }
        on && /^    [^ ]/ { sub(/^    /, ""); sub(/   .*/, ""); print }' data/README-windows.txt
}
compare "$(at data/README-windows.txt '^Keys')" keys "$keys" "$(windows_list Keys | key_names)"
compare "$(at data/README-windows.txt '^Menu')" "menu entries" "$entries" "$(windows_list Menu)"
# The summaries name some of the keys, as words or in quotes.
said='"[^"]"|the [a-z] key|arrow keys|\bplus\b|\bminus\b|Escape'
while IFS=: read -r doc line text; do
    compare "$doc:$line" keys "$keys" "$(grep -o -E "$said" <<<"$text" | tr -d '"' |
        sed 's/the \(.\) key/\1/' | key_names)" some
done < <(grep -n -H -E "$said" data/invalid.quendal.quendal.metainfo.xml debian/control)

# Every repository path that the front page and the documents name, in
# backticks or as a link, exists: a link from where the document is, with the
# heading its #part names, a backticked word when it starts with one of the
# tree's top-level names.
tops=$(cut -d/ -f1 <<<"$tracked" | sort -u)
set +f
documents=(README.md docs/*.md)
bench_sources=(tests/bench/*.cpp scripts/bench)
walkers=(tests/gl/*.cpp tests/bench/*.cpp)
set -f
for doc in "${documents[@]}"; do
    while IFS=: read -r line text; do
        for word in $(ticked "$text"); do
            grep -q -x -F -e "${word%%/*}" <<<"$tops" || continue
            exists "$word" || finding "$doc:$line" "names $word, which is not in the tree"
        done
        while read -r link; do
            [[ -z $link || $link == *://* ]] && continue
            file=$(dirname "$doc")/${link%%#*}
            if ! exists "$file"; then
                finding "$doc:$line" "links to $link, which is not in the tree"
            elif [[ $link == *#* ]] && ! sed -n 's/^#* //p' "$file" | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9\n-' |
                grep -q -x -F -e "${link#*#}"; then
                finding "$doc:$line" "links to $link, but ${link%%#*} has no such heading"
            fi
        done < <(grep -o '](\([^)]*\))' <<<"$text" | sed 's/^](//; s/)$//' || true)
    done < <(grep -n -e '`' -e '](' "$doc")
done

# What the documents give to the tree is taken by it: each QUENDAL_ variable
# is read by a tracked file that is no document, each --preset is one of
# CMakePresets.json's, each -L or -LE label one CTest reports, and each
# release, architecture and desktop given to a proving script one its own
# list names (a word in capitals stands for any).
presets=$(sed -n 's/.*"name": "\([^"]*\)".*/\1/p' CMakePresets.json | sort -u)
releases=$(sed -n '/^root_suite()/,/^}/s/^ *\([a-z0-9 |]*\)).*/\1/p' scripts/root.sh | tr -d ' ' | tr '|' '\n')
arches=$(sed -n 's/^usage=.*test-arch \([a-z0-9|]*\) .*/\1/p' scripts/test-arch | tr '|' '\n')
desktops=$(sed -n 's/^DESKTOPS="\(.*\)"/\1/p' scripts/test-desktops | tr ' ' '\n')
# A finding for each word on standard input, one a line, that is not in the
# list given.
takes() {
    local word
    while read -r word; do
        [[ -z $word || $word =~ [A-Z] ]] || grep -q -x -F -e "$word" <<<"$3" ||
            finding "$1" "gives $word as the $2, which is not one of $(inline <<<"$3")"
    done
}
while IFS=: read -r doc line text; do
    while read -r name; do
        [ -z "$name" ] || git grep -q -w -e "$name" -- ':!*.md' ':!data/quendal.1' ||
            finding "$doc:$line" "names $name, which nothing in the tree reads"
    done < <(grep -o -E 'QUENDAL_[A-Z_]+' <<<"$text" || true)
    takes "$doc:$line" preset "$presets" < <(grep -o -E -e '--preset[ =][a-z0-9_-]+' <<<"$text" | cut -c10- || true)
    takes "$doc:$line" label "$labels" < <(grep -o -E -e ' -LE? [a-z0-9]+' <<<"$text" | cut -d' ' -f3 || true)
    while read -r script first second rest; do
        case $script in
            *release) takes "$doc:$line" release "$releases" <<<"$first" ;;
            *arch) takes "$doc:$line" architecture "$arches" <<<"$first"; takes "$doc:$line" release "$releases" <<<"$second" ;;
            *desktops) takes "$doc:$line" release "$releases" <<<"$first"
                takes "$doc:$line" desktop "$desktops" < <(tr ' ' '\n' <<<"$second $rest") ;;
        esac
    done < <(grep -o -E 'scripts/test-(release|arch|desktops)( [^ `#]+)+' <<<"$text" || true)
done < <(grep -n -H -e QUENDAL_ -e --preset -e ' -L' -e scripts/test- "${documents[@]}" data/quendal.1)

# The values testing.md and performance.md state are the tree's: the views
# each walk takes, the hang guard's default, the filter of the sanitized pass.
fixed=$(sed -n '/walkStates(int/,/^}/p' tests/common/walk.h | grep -o -E '\{-?[0-9]+, -?[0-9]+, -?[0-9]+, -?[0-9]+\}' | wc -l)
distances=$(grep -o -E 'distances\[\] = \{[^}]*' tests/common/walk.h | tr -cd , | wc -c)
while IFS=: read -r doc line text; do
    per=$(grep -o -E 'walkStates\([0-9]+\)' <<<"$text" | tr -cd 0-9)
    views=$(grep -o -E '[0-9]+ views' <<<"$text" | cut -d' ' -f1)
    grep -q -F "walkStates($per)" "${walkers[@]}" ||
        finding "$doc:$line" "names walkStates($per), which no test or bench calls"
    [ "$views" = $((fixed + (distances + 1) * per)) ] ||
        finding "$doc:$line" "says walkStates($per) walks ${views:-no number of} views; tests/common/walk.h makes $((fixed + (distances + 1) * per))"
done < <(grep -n -H -E 'walkStates\([0-9]+\)' "${documents[@]}")
guard=$(sed -n 's/^set(QUENDAL_HANG_GUARD \([0-9]*\) .*/\1/p' tests/CMakeLists.txt)
while IFS=: read -r line said; do
    [ "$said" = "$guard by default" ] || finding "docs/testing.md:$line" "says $said; tests/CMakeLists.txt sets $guard"
done < <(grep -n -o -E 'QUENDAL_HANG_GUARD.*\b[0-9]+ by default' docs/testing.md | sed -E 's/:.*[^0-9]([0-9]+ by)/:\1/')
grep -q -F "QUENDAL_HANG_GUARD:-$guard}" scripts/test-desktops ||
    finding "$(at docs/desktops.md 'hang guard')" "says its hang guard is the suite's, $guard by default; scripts/test-desktops has another"
exclude=$(sed -n 's/.*"exclude": { "label": "\([^"]*\)".*/\1/p' CMakePresets.json | tr '|' '\n' | sort)
IFS=: read -r line text < <(grep -n '^| sanitized ' docs/testing.md)
left=$(ticked "$text" | grep -x -F -e "$labels" | sort)
[ "$left" = "$exclude" ] || finding "docs/testing.md:$line" \
    "the sanitized pass leaves out $(inline <<<"$left"); the sanitize preset excludes $(inline <<<"$exclude")"

# The CI section lists the scripts .ci/run runs, with what comes before them
# on the line and their arguments, in its order, one a numbered item.
ci=$(grep -v '^ *#' .ci/run | grep -o -E '([A-Z_]+=[^ ]+ )*scripts/[a-z-]+( [a-z0-9]+)*')
steps=0
while IFS=: read -r line text; do
    steps=$((steps + 1))
    step=$(ticked "$text" | grep -m 1 scripts/ || true)
    want=$(sed -n "${steps}p" <<<"$ci")
    [ "$step" = "$want" ] || finding "docs/testing.md:$line" "gives step $steps as $step; .ci/run's is ${want:-none}"
done < <(awk '/^## / { on = $0 == "## CI" } on && /^[0-9]+\. / { print NR ":" $0 }' docs/testing.md)
[ "$steps" -eq "$(wc -l <<<"$ci")" ] ||
    finding "$(at docs/testing.md '^## CI')" "lists $steps steps; .ci/run runs $(paste -sd';' <<<"$ci" | sed 's/;/; /g')"

# Every name performance.md quotes is a line scripts/bench prints: a name its
# sources print, a number standing for each placeholder (%d, N, D), or the
# end of one (_frame_ratio).
printed=$(grep -h -o -E '("|\\n)[a-z][A-Za-z0-9_]*(%[a-z]+[A-Za-z0-9_]*)*( |")' "${bench_sources[@]}" |
    sed 's/^"//; s/^\\n//; s/[ "]$//; s/%[a-z]*/#/g' | sort -u)
while IFS=: read -r line text; do
    for name in $(ticked "$text" | grep -E '^_?[a-z0-9][A-Za-z0-9]*(_([a-z0-9][A-Za-z0-9]*|[A-Z]))+$' || true); do
        pattern=$(sed -E 's/_([A-Z]|[0-9]+)(_|$)/_#\2/g' <<<"$name")
        [[ $pattern != _* ]] || pattern="[A-Za-z0-9_#]*$pattern"
        grep -q -x -e "$pattern" <<<"$printed" ||
            finding "docs/performance.md:$line" "scripts/bench prints no line $name; it prints $(inline <<<"$printed")"
    done
done < <(grep -n '`' docs/performance.md)

exit "$found"
