#!/usr/bin/env bash
# Fails when a comment or a document names a file of the project that is not
# there: every path of the form dir/file.ext whose first directory is one of
# the project's own (below) must exist in the tree. Each dangling reference is
# printed as file:line: path.
#
# Every tracked text file is read, code as well as comments and docs: an
# #include names an existing file anyway, and a path in a string is a
# reference too. A path is not taken as a reference when
#   - it is part of a longer path (worlds/w/docs/notes.md, /usr/include/...,
#     ${CMAKE_SOURCE_DIR}/...): only paths from the top of the tree count;
#   - it holds a placeholder or a pattern (games/<name>/package.cpp,
#     engine/abm.*, tests/**/*.cpp): those do not match the form at all;
#   - the line says it is an example before it ("e.g." or "for example").
# A reference known to dangle until its file is rewritten goes in `known`
# below, as "file:path"; the entry goes when the file is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

dirs='platform|builtin|games|engine|server|bot|tests|bench|fuzz|tools|docs|cmake|protocol|client'
known=()

# The tree as it stands: tracked and new files, less the deleted ones.
tree=$(comm -23 <(git ls-files --cached --others --exclude-standard | sort -u) <(git ls-files --deleted | sort -u))
path="($dirs)/[A-Za-z0-9_./-]*[A-Za-z0-9_-][.][A-Za-z0-9]+"

# grep picks the lines that may hold a reference (skipping binary files and
# this file's own list); awk checks each path on them and gives the verdict.
set +o pipefail
printf '%s\n' "$tree" | grep -v -e '^fuzz/corpus/' -e '^tools/check-references\.sh$' | tr '\n' '\0' |
  xargs -0 grep -I -n -H -E "$path" -- |
  awk -v path="$path" -v known="$(printf '%s\n' "${known[@]}")" -v tree="$tree" '
BEGIN {
  n = split(tree, files, "\n")
  for (i = 1; i <= n; i++) {
    exists[files[i]] = 1
    # Every directory above a file exists too.
    p = files[i]
    while (sub(/\/[^\/]*$/, "", p)) exists[p] = 1
  }
  n = split(known, k, "\n")
  for (i = 1; i <= n; i++) if (k[i] != "") allowed[k[i]] = 1
  bad = 0
}
{
  # file:line:text
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  number = rest; sub(/:.*/, "", number)
  text = substr(rest, length(number) + 2)
  line = text
  offset = 0
  while (match(line, path)) {
    start = offset + RSTART
    ref = substr(line, RSTART, RLENGTH)
    before = substr(text, 1, start - 1)
    prev = substr(before, length(before), 1)
    offset += RSTART + RLENGTH - 1
    line = substr(line, RSTART + RLENGTH)
    if (prev ~ /[A-Za-z0-9_.\/-]/) continue           # inside a longer path
    if (before ~ /(e\.g\.|[Ff]or example)/) continue   # an example
    if (ref in exists || (file ":" ref) in allowed) continue
    printf "%s:%s: %s does not exist\n", file, number, ref
    bad = 1
  }
}
END { exit bad }
' || { echo "check-references: the paths above are named but not in the tree" >&2; exit 1; }
