#!/usr/bin/env bash
# Checks the Debian package as an officer's computer meets it: the three validators, an
# install with its dependencies, the installed program started from /usr/bin on a data
# folder, removal and purge leaving that folder exactly as it was, and an upgrade over an
# older-numbered copy keeping the data, which then opens (with the layout change and its
# safety copy). A check whose tool is missing is skipped with a message; every other
# failure ends the script non-zero.
#
#   tests/package/check-deb.sh [path/to/velmora_<version>_amd64.deb]
#
# Installs and removes the package on this machine: run it as root or with sudo.
set -euo pipefail
cd "$(dirname "$0")/../.."
checkout="$PWD"
deb="${1:-$(ls -1t build-deb/velmora_*_amd64.deb 2>/dev/null | head -n 1)}"
[ -n "$deb" ] && [ -f "$deb" ] || { echo "no package: run scripts/build-deb.sh first" >&2; exit 2; }
deb="$(realpath "$deb")"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
skip() { echo "SKIP: $*"; }
have() { command -v "$1" >/dev/null 2>&1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

echo "== $(basename "$deb") ($(stat -c %s "$deb") bytes)"
dpkg-deb -f "$deb" Package Version Depends Recommends | sed 's/^/   /'
dpkg-deb -x "$deb" "$work/root"

# ---------------------------------------------------------------- validators
desktop="$work/root/usr/share/applications/velmora.desktop"
if have desktop-file-validate; then
  if out="$(desktop-file-validate "$desktop" 2>&1)" && [ -z "$out" ]; then
    pass "desktop-file-validate"
  else
    fail "desktop-file-validate: $out"
  fi
else
  skip "desktop-file-validate not installed (package desktop-file-utils)"
fi

metainfo=("$work"/root/usr/share/metainfo/*.metainfo.xml)
if have appstreamcli; then
  if out="$(appstreamcli validate --no-net "${metainfo[@]}" 2>&1)"; then
    pass "appstreamcli validate --no-net"
  else
    fail "appstreamcli validate: $out"
  fi
else
  skip "appstreamcli not installed (package appstream)"
fi

if have lintian; then
  # Run as root, lintian says so on every run; the package is what is judged here.
  lint="$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1 || true)"
  echo "$lint" | sed 's/^/   /'
  if echo "$lint" | grep -q '^E: '; then
    fail "lintian reports errors"
  else
    pass "lintian: no errors ($(echo "$lint" | grep -c '^W: ' || true) warning(s) above)"
  fi
else
  skip "lintian not installed"
fi

# ---------------------------------------------------------------- install, run, remove
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if have sudo && sudo -n true 2>/dev/null; then SUDO="sudo"; else
    skip "install, run and removal: needs root or sudo"
    [ "$failures" -eq 0 ] && exit 0 || exit 1
  fi
fi
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "install ok installed"; then
  echo "velmora is already installed here; removing it first"
  $SUDO dpkg -r velmora >/dev/null
fi
if ! have xvfb-run; then
  skip "starting the installed program: xvfb-run not installed (package xvfb)"
fi

# A tree's names, kinds, modes, sizes, times and contents: equal sums, same folder.
tree_sum() {
  (cd "$1" && { find . -printf '%y %m %s %T@ %p -> %l\n' | LC_ALL=C sort
                find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum; } | sha256sum)
}

install_deb() {
  # dpkg leaves the package unconfigured when a dependency is missing; apt-get then
  # brings what it lacks and finishes the configuration.
  export DEBIAN_FRONTEND=noninteractive
  if ! $SUDO dpkg -i "$1" >"$work/dpkg.log" 2>&1; then
    $SUDO apt-get install -f -y -qq --no-install-recommends >>"$work/dpkg.log" 2>&1 || true
  fi
  dpkg-query -W -f='${Status} ${Version}' velmora 2>/dev/null | grep -q "^install ok installed $2\$"
}

# Starts /usr/bin/velmora in a fresh display; extra arguments follow --self-test. The
# output goes to $work/run.log.
self_test() {
  local data="$1"
  shift
  (cd / && env -u VELMORA_DATA_DIR VELMORA_INITIAL_ADMIN_PASSWORD=goi-kiem-tra-1 \
     HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg" \
     timeout 180 xvfb-run -a -s "-screen 0 1366x768x24" \
     /usr/bin/velmora --self-test --data-dir "$data" "$@") >"$work/run.log" 2>&1
}
mkdir -p "$work/home" "$work/xdg"
chmod 700 "$work/xdg"

version="$(dpkg-deb -f "$deb" Version)"
if install_deb "$deb" "$version"; then
  pass "dpkg -i, apt-get -f install: velmora $version installed"
else
  fail "install: $(tail -n 20 "$work/dpkg.log")"
fi

data="$work/data"
if have xvfb-run && [ -x /usr/bin/velmora ]; then
  if self_test "$data" && grep -q '^ready in ' "$work/run.log" && [ -s "$data/velmora.db" ]; then
    pass "/usr/bin/velmora --self-test --data-dir DIR: $(grep '^ready in ' "$work/run.log")"
  else
    fail "self-test: $(cat "$work/run.log")"
  fi

  # Everything Qt loads at run time from its own folders (QML modules, plugins) must come
  # with the package's dependencies: dpkg-shlibdeps sees none of it.
  if have strace; then
    (cd / && env VELMORA_INITIAL_ADMIN_PASSWORD=goi-kiem-tra-1 HOME="$work/home" \
       XDG_RUNTIME_DIR="$work/xdg" timeout 180 xvfb-run -a -s "-screen 0 1366x768x24" \
       strace -f -qq -e trace=openat -e status=successful -o "$work/strace.log" \
       /usr/bin/velmora --self-test --data-dir "$work/data-traced") >/dev/null 2>&1 || true
    closure="$(apt-cache depends --recurse --installed --no-recommends --no-suggests \
                 --no-conflicts --no-breaks --no-replaces --no-enhances velmora 2>/dev/null |
               grep -v '^ ' | sed 's/:.*//' | sort -u)"
    mapfile -t loaded < <(grep -o '"/usr/lib/[^"]*/qt6/[^"]*"' "$work/strace.log" | tr -d '"' |
                          grep -E '\.(so|qmldir)$|/qmldir$' | sort -u)
    missing=""
    for file in "${loaded[@]}"; do
      owner="$(dpkg -S "$(realpath "$file")" 2>/dev/null | head -n 1 | sed 's/:.*//')" || owner=""
      [ -z "$owner" ] && continue
      echo "$closure" | grep -qx "$owner" || missing+=" $owner($file)"
    done
    if [ "${#loaded[@]}" -eq 0 ]; then
      fail "run-time loading: strace saw no Qt module or plugin opened"
    elif [ -z "$missing" ]; then
      pass "every Qt module and plugin loaded (${#loaded[@]} files) is in the dependencies"
    else
      fail "loaded at run time but not depended on:$missing"
    fi
  else
    skip "run-time dependency trace: strace not installed"
  fi

  # The built-in templates and the report workbook are inside the program: with the
  # checkout hidden, the screens that read them still open.
  if have unshare && $SUDO unshare -m true 2>/dev/null; then
    for screen in bienban-bulk ct12kv8; do
      if (cd / && $SUDO unshare -m sh -c 'mount -t tmpfs none "$1" && shift && exec "$@"' sh \
            "$checkout" env VELMORA_INITIAL_ADMIN_PASSWORD=goi-kiem-tra-1 HOME="$work/home" \
            XDG_RUNTIME_DIR="$work/xdg" timeout 180 xvfb-run -a -s "-screen 0 1366x768x24" \
            /usr/bin/velmora --self-test --screen "$screen") >"$work/run.log" 2>&1 &&
         grep -q '^ready in ' "$work/run.log"; then
        pass "--screen $screen with the checkout hidden"
      else
        fail "--screen $screen with the checkout hidden: $(cat "$work/run.log")"
      fi
    done
  else
    skip "running with the checkout hidden: no mount namespace here (unshare -m)"
  fi
fi

if [ -d "$data" ]; then
  before="$(tree_sum "$data")"
  $SUDO dpkg -r velmora >/dev/null
  [ ! -e /usr/bin/velmora ] && pass "dpkg -r: program removed" || fail "dpkg -r left /usr/bin/velmora"
  [ "$(tree_sum "$data")" = "$before" ] && pass "dpkg -r: data folder unchanged" ||
    fail "dpkg -r changed the data folder"
  # Nothing of ours is a conffile, so removal already purged: this asks dpkg once more.
  $SUDO dpkg --purge velmora >/dev/null 2>&1
  [ "$(tree_sum "$data")" = "$before" ] && pass "dpkg --purge: data folder unchanged" ||
    fail "dpkg --purge changed the data folder"
  left="$(dpkg -L velmora 2>/dev/null || true)"
  [ -z "$left" ] && pass "dpkg --purge: nothing of the package left" || fail "purge left: $left"
else
  $SUDO dpkg --purge velmora >/dev/null 2>&1 || true
fi

# ---------------------------------------------------------------- upgrade
# The same package numbered lower stands in for the version an officer already has.
if have xvfb-run; then
  dpkg-deb -R "$deb" "$work/older"
  sed -i 's/^Version: .*/Version: 0.9/' "$work/older/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$work/older" "$work/velmora_0.9_amd64.deb" >/dev/null
  upgraded="$work/upgraded"
  if install_deb "$work/velmora_0.9_amd64.deb" 0.9 && self_test "$upgraded" &&
     grep -q '^ready in ' "$work/run.log"; then
    # A table that earlier versions of the data kept: the next start copies the file aside
    # and drops it, as it does for an officer's own data.
    /usr/bin/python3 - "$upgraded/velmora.db" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE csbm_pl2 (id TEXT PRIMARY KEY, ho_ten TEXT)")
db.execute("INSERT INTO csbm_pl2 VALUES ('1', 'Nguyễn Văn An')")
db.commit()
db.close()
EOF
    before="$(tree_sum "$upgraded")"
    if install_deb "$deb" "$version"; then
      pass "upgrade 0.9 -> $version installed"
    else
      fail "upgrade: $(tail -n 20 "$work/dpkg.log")"
    fi
    [ "$(tree_sum "$upgraded")" = "$before" ] && pass "upgrade: data folder unchanged by dpkg" ||
      fail "the upgrade changed the data folder"
    if self_test "$upgraded" && grep -q '^ready in ' "$work/run.log"; then
      pass "upgrade: the data opens"
    else
      fail "upgrade: the data does not open: $(cat "$work/run.log")"
    fi
    copies=("$upgraded"/ban_sao_an_toan/*nang-cap*.db)
    if [ -f "${copies[0]}" ] &&
       /usr/bin/python3 - "${copies[0]}" "$upgraded/velmora.db" <<'EOF'
import sqlite3, sys
has = lambda path: sqlite3.connect(path).execute(
    "SELECT count(*) FROM sqlite_master WHERE name = 'csbm_pl2'").fetchone()[0] == 1
sys.exit(0 if has(sys.argv[1]) and not has(sys.argv[2]) else 1)
EOF
    then
      pass "upgrade: the layout change ran after its safety copy ($(basename "${copies[0]}"))"
    else
      fail "upgrade: no safety copy holding the earlier tables"
    fi
  else
    fail "older-numbered copy: $(tail -n 20 "$work/dpkg.log") $(cat "$work/run.log" 2>/dev/null)"
  fi
  $SUDO dpkg --purge velmora >/dev/null 2>&1 || true
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
