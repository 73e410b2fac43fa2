#!/usr/bin/env bash
# Installs the release build into a private prefix and proves the package:
# the C++ and the C example consumers are built against the installed tree,
# each once through find_package(Sorvane) and once through pkg-config (and run
# as built, with no LD_LIBRARY_PATH), and all must encrypt a message exactly as
# the installed `sorvane encrypt` does. The manual page and the bash
# completion are installed and work. The examples of README.md and of
# docs/keyholder.md build and run as written there.
# Then the Python package is installed with pip into a private environment
# and its tests run against the installed tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
prefix=$PWD/build/install
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The installed tree alone: every program finds the component on its own.
unset SORVANE_COMPONENT

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
# Installed binaries search libraries beside themselves only, never in the current folder.
cmake -DROOT="$prefix" -P tests/tools/CheckSearchPaths.cmake -- "$prefix/bin/sorvane" "$prefix/lib/libsorvane.so" >/dev/null
cmake -S examples/consumer -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build/consumer >/dev/null
cmake -S examples/c-consumer -B build/c-consumer -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build/c-consumer >/dev/null

# The pkg-config files name the installed tree by normalised absolute paths;
# with --define-prefix, pkg-config finds a tree moved after installing.
check_pkg_config() {  # the tree's root, pkg-config options...
  local pc variable query expected actual
  for pc in sorvane sorvane-c; do
    for variable in prefix libdir includedir component cflags; do
      case $variable in
        prefix) expected=$1 ;;
        libdir) expected=$1/lib ;;
        includedir) expected=$1/include ;;
        component) expected=$1/lib/libsorvane.so ;;
        cflags) expected=-I$1/include ;;
      esac
      query=--variable=$variable
      if [ "$variable" = cflags ]; then query=--cflags; fi
      actual=$(PKG_CONFIG_PATH="$1/lib/pkgconfig" pkg-config "${@:2}" "$query" "$pc")
      if [ "${actual% }" != "$expected" ]; then
        echo "package check: pkg-config ${*:2} $variable of $pc gave '$actual', expected '$expected'" >&2
        exit 1
      fi
    done
  done
}
check_pkg_config "$prefix"
cp -a "$prefix" "$work/moved"
check_pkg_config "$work/moved" --define-prefix
rm -rf "$work/moved"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
component=$(pkg-config --variable=component sorvane)
# Built with the .pc files' flags alone, they run as they are: Libs names the
# installed library folder as their run-time search path.
# shellcheck disable=SC2046
c++ -std=c++20 examples/consumer/main.cpp -o "$work/consumer-pc" -DSORVANE_COMPONENT_PATH="\"$component\"" \
  $(pkg-config --cflags --libs sorvane)
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror examples/c-consumer/main.c -o "$work/c-consumer-pc" \
  $(pkg-config --cflags --libs sorvane-c) -pthread

sorvane=$prefix/bin/sorvane
"$sorvane" new-key --out "$work/key.hex" >/dev/null
"$sorvane" make-table --key-file "$work/key.hex" --counter 000102030405060708090a0b0c0d0e0f --out "$work/table.bin" >/dev/null
message="installed package check"
expected=$(printf '%s' "$message" | "$sorvane" encrypt --table "$work/table.bin")
for consumer in build/consumer/sorvane_consumer "$work/consumer-pc" build/c-consumer/sorvane_c_consumer \
  "$work/c-consumer-pc"; do
  actual=$(env -u LD_LIBRARY_PATH "$consumer" "$work/table.bin" "$message")
  if [ "$actual" != "$expected" ]; then
    echo "package check: $consumer gave '$actual', the installed command '$expected'" >&2
    exit 1
  fi
done
echo "package check: the installed command and the four example consumers agree"

# The manual page and the bash completion are installed where man and
# bash-completion look under the prefix; the page renders, and the installed
# completion completes with the installed command.
page=$prefix/share/man/man1/sorvane.1
completion=$prefix/share/bash-completion/completions/sorvane
if [ "$(MANPATH="$prefix/share/man" man -w sorvane)" != "$page" ] ||
  ! MANWIDTH=80 man -l "$page" 2>&1 >/dev/null | cmp -s - /dev/null ||
  ! MANWIDTH=80 man -l "$page" | grep -q '^ *sorvane encrypt --table TABLE'; then
  echo "package check: man does not find or render the installed page $page" >&2
  exit 1
fi
offered=$(bash -c 'source "$1"; COMP_WORDS=("$2" en); COMP_CWORD=1; _sorvane; echo "${COMPREPLY[*]}"' \
  bash "$completion" "$sorvane")
if [ "$offered" != encrypt ]; then
  echo "package check: the installed completion offers '$offered' for 'sorvane en', not 'encrypt'" >&2
  exit 1
fi
echo "package check: man finds and renders sorvane(1), and the installed bash completion completes"

# The examples of the README and of docs/keyholder.md, as written there: the
# first block of a language in a page's section. An example that is not found
# fails the check.
page_block() {  # page, section heading, language
  awk -v heading="## $2" -v fence="\`\`\`$3" '
    /^## / { in_section = ($0 == heading) }
    in_section && !inside && $0 == fence { inside = 1; next }
    inside && $0 == "```" { found = 1; exit }
    inside { print }
    END { exit !found }' "$1" || { echo "package check: no \`\`\`$3 block in the section '$2' of $1" >&2; exit 1; }
}
page_block README.md "The C interface" c >"$work/keyholder.c"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror "$work/keyholder.c" -o "$work/keyholder-c" \
  $(pkg-config --cflags --libs sorvane-keyholder sorvane-c) -pthread
if [ "$(env -u LD_LIBRARY_PATH "$work/keyholder-c")" != "a message for the key holder" ]; then
  echo "package check: the README's C example failed" >&2
  exit 1
fi
echo "package check: the README's C example runs as written"
page_block README.md "The C++ projection" cpp >"$work/keyholder.cpp"
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -Werror "$work/keyholder.cpp" -o "$work/keyholder-cpp" \
  -DSORVANE_COMPONENT_PATH="\"$component\"" $(pkg-config --cflags --libs sorvane sorvane-keyholder)
if [ "$(env -u LD_LIBRARY_PATH "$work/keyholder-cpp")" != "a message for the key holder" ]; then
  echo "package check: the README's C++ example failed" >&2
  exit 1
fi
echo "package check: the README's C++ example runs as written"

# The Python package: mypy (Debian's python3-mypy), plainly and strictly, on
# the package and its build backend; then pip installs it into a private
# environment, offline, straight from the checkout, and its tests run there
# against the installed tree, found where the system's loader looks. The
# checkout must be left as it was: no build/, no *.egg-info, nothing ignored
# either.
mypy=(/usr/bin/python3 -m mypy --cache-dir=/dev/null python/src/sorvane python/backend/sorvane_backend.py)
"${mypy[@]}" | sed 's/^/package check: mypy: /'
"${mypy[@]}" --strict | sed 's/^/package check: mypy --strict: /'
leftovers() { git status --porcelain --ignored python/; }
before=$(leftovers)
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index ./python
# Installed from this checkout after `cmake --install`, the package finds the
# installed libraries with nothing in the environment.
found=$(cd "$work" && env -u LD_LIBRARY_PATH -u PYTHONPATH "$work/venv/bin/python" -c '
import sys, sorvane
with sorvane.Sorvane() as cipher, open(sys.argv[1], "rb") as table:
    cipher.prepare(table.read())
    print(cipher.encrypt(sys.argv[2].encode()))' "$work/table.bin" "$message")
if [ "$found" != "$expected" ]; then
  echo "package check: the pip-installed package gave '$found' without LD_LIBRARY_PATH, the command '$expected'" >&2
  exit 1
fi
(cd python/tests &&
  env -u PYTHONPATH LD_LIBRARY_PATH="$prefix/lib" SORVANE_TEST_COMMAND="$sorvane" \
    SORVANE_TEST_COMPONENT="$prefix/lib/libsorvane.so" \
    "$work/venv/bin/python" -B -m pytest -q -p no:cacheprovider --basetemp="$work/pytest" .)
if [ "$(leftovers)" != "$before" ]; then
  echo "package check: installing or testing the Python package left files in the checkout:" >&2
  diff <(printf '%s\n' "$before") <(leftovers) >&2 || true
  exit 1
fi
echo "package check: the Python package installed with pip passes its tests against the installed tree"
page_block docs/keyholder.md "A long text in pieces, in Python" python >"$work/keyholder.py"
output=$(cd "$work" && env -u PYTHONPATH -u LD_LIBRARY_PATH "$work/venv/bin/python" -B keyholder.py)
if [ "$(head -n1 <<<"$output")" != "a message for the key holder" ] ||
   [ "$(tail -n1 <<<"$output")" != "a message for the key holder" ]; then
  echo "package check: the Python example of docs/keyholder.md gave: $output" >&2
  exit 1
fi
echo "package check: the Python example of docs/keyholder.md runs as written"
