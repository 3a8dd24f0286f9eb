#!/usr/bin/env bash
# Checks the relative links of the repository's Markdown documents (every tracked *.md): each
# links to a file or folder that exists, and a link to a heading of a document (FILE.md#anchor,
# or #anchor within one) to a heading that document has, by the anchors the code host makes
# (lower case, punctuation dropped, spaces as hyphens). Links with a scheme (https:, mailto:)
# are not followed. Quick and needs no network: the test command runs it first.
#   scripts/check-links.sh        names every broken link as FILE:LINE: TARGET; exits 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."

# The anchors of a document's headings, one a line (fenced code blocks skipped).
anchors() {
  awk '/^```/ { fenced = !fenced; next }
       !fenced && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

broken=0
while IFS= read -r document; do
  folder=$(dirname "$document")
  # Each inline link "](target)" outside code blocks and code spans, with its line number.
  while IFS=$'\t' read -r line target; do
    target=${target%% *} # a title after the target
    case "$target" in
    *:*) continue ;; # https:, mailto: and the like
    esac
    file=${target%%#*}
    anchor=""
    [[ "$target" != *"#"* ]] || anchor=${target#*#}
    if [ -z "$file" ]; then
      path=$document
    else
      path=$folder/$file
    fi
    if [ ! -e "$path" ]; then
      echo "$document:$line: $target (no $path)"
      broken=1
    elif [ -n "$anchor" ] && [[ "$path" == *.md ]] && ! anchors "$path" | grep -qxF -- "$anchor"; then
      echo "$document:$line: $target (no heading #$anchor in $path)"
      broken=1
    fi
  done < <(awk '/^```/ { fenced = !fenced; next }
                !fenced { text = $0; gsub(/`[^`]*`/, "", text)
                          while (match(text, /\]\([^)]+\)/)) {
                            print NR "\t" substr(text, RSTART + 2, RLENGTH - 3)
                            text = substr(text, RSTART + RLENGTH) } }' "$document")
done < <(git ls-files '*.md')
if [ "$broken" = 1 ]; then
  echo "check-links: broken links above (scripts/check-links.sh)" >&2
  exit 1
fi
echo "check-links: $(git ls-files '*.md' | wc -l) documents, every relative link found"
