#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it may not use
# (cmake/Layers.cmake has the rule; the build enforces it too). Run from
# anywhere; prints each offending include as file:line.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder -> the folders its includes may name
allowed() {
    case "$1" in
        platform) echo "platform" ;;
        builtin) echo "platform builtin" ;;
        games) echo "platform builtin games" ;;
        engine) echo "platform engine protocol" ;;
        protocol) echo "protocol" ;;
        bot) echo "bot protocol platform" ;;
        *) echo "*" ;;
    esac
}

bad=0
for layer in platform builtin games engine protocol bot; do
    [ -d "$layer" ] || continue
    ok=" $(allowed "$layer") "
    while IFS=: read -r file line text; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
        [ "$target" = "$text" ] && continue   # a local include without a folder
        case "$ok" in
            *" $target "*) ;;
            *) echo "$file:$line: $layer/ may not include $target/: $text"; bad=1 ;;
        esac
    done < <(git ls-files --cached --others --exclude-standard -- "$layer" | grep -E '\.(h|hpp|cpp)$' | xargs -r grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' || true)
done
if [ "$bad" -ne 0 ]; then
    echo "check-layers: includes across the layering rule (see cmake/Layers.cmake)" >&2
    exit 1
fi
echo "check-layers: every include keeps to its layer"
