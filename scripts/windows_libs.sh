#!/usr/bin/env bash
# Cross-builds the libraries of the core and its tests for Windows x64 (MinGW-w64, static) from
# Debian 12's source packages into one prefix, kept in a cache folder outside the repo; with "ui",
# those of the window (Qt's base modules and libwebp) into a prefix of their own.
#
#   prefix=$(scripts/windows_libs.sh | tail -n1)
#   ui_prefix=$(scripts/windows_libs.sh ui | tail -n1)
#
# The window's prefix has its own key (its sources and its steps alone): Qt's long build runs again
# only when it changes, not after an edit of the core's libraries.
#
# The prefix is named after the source versions and this script's own digest, so a second run
# finds it at once. A run builds in a work folder beside it (named after the sources alone) and
# installs each library into the work folder's stage; when every library is in, the stage becomes
# "<prefix>.partial", renamed to the prefix as the last step, and the work folder goes. A failed
# run keeps the work folder: the next one goes on with the libraries not done yet. A library counts
# as done while its step (its function and settings) is unchanged, so an edit of this script
# rebuilds only what it touches. Only the prefix path goes to stdout, as its last line.
#
# Environment: ORLUNE_CACHE_DIR (default $XDG_CACHE_HOME/orlune or ~/.cache/orlune),
# ORLUNE_WINLIBS_JOBS (default nproc), ORLUNE_WINLIBS_REFRESH=1 (fetch Debian's source lists again
# even when a prefix for the last lists exists), ORLUNE_DEBIAN_MIRROR, ORLUNE_DEBIAN_SECURITY_MIRROR.
set -euo pipefail

# Everything but the final path goes to stderr.
exec 3>&1 1>&2

SCRIPT=$(realpath "${BASH_SOURCE[0]}")
ROOT=$(cd "$(dirname "$SCRIPT")/.." && pwd)
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
CACHE_DIR="${ORLUNE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orlune}"
JOBS="${ORLUNE_WINLIBS_JOBS:-$(nproc)}"
MIRROR="${ORLUNE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
SECURITY_MIRROR="${ORLUNE_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

HOST=x86_64-w64-mingw32
MINGW_CC=$HOST-gcc-posix
MINGW_CXX=$HOST-g++-posix
MINGW_SYSROOT=/usr/$HOST

MODE=${1:-core}
case $MODE in
  core)
    # Debian source packages of the libraries.
    SOURCES=(googletest cpp-httplib botan libzip libarchive openssl icu curl)
    PREFIX_BASE=windows-prefix
    ;;
  ui)
    SOURCES=(qt6-base libwebp)
    PREFIX_BASE=windows-ui
    ;;
  *)
    echo "usage: scripts/windows_libs.sh [core | ui]" >&2
    exit 2
    ;;
esac

say() { printf 'windows_libs: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

elapsed() {
  local seconds=$1
  printf '%dm %02ds' $((seconds / 60)) $((seconds % 60))
}

# --- the private apt view of Debian's sources ----------------------------------------------------

APT_DIR="$CACHE_DIR/apt"
APT_OPTS=(
  -o "Dir::Etc::SourceList=$APT_DIR/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$APT_DIR/lists"
  -o "Dir::Cache=$APT_DIR/cache"
  -o APT::Sandbox::User=root
  -o Debug::NoLocking=true
  -o Acquire::Retries=3
)

apt_write_sources() {
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  # A name of this run's own: runs started together (each asking for its prefix) must not move
  # each other's file away.
  local new="$APT_DIR/sources.list.new.$$"
  cat >"$new" <<EOF
deb-src [signed-by=$KEYRING] $MIRROR bookworm main
deb-src [signed-by=$KEYRING] $MIRROR bookworm-updates main
deb-src [signed-by=$KEYRING] $SECURITY_MIRROR bookworm-security main
EOF
  mv "$new" "$APT_DIR/sources.list"
}

lists_present() { compgen -G "$APT_DIR/lists/*_source_Sources*" >/dev/null; }

apt_refresh() {
  say "refreshing Debian's source lists"
  # apt's locking is off for these private folders: one refresh at a time by this lock.
  exec 8>"$APT_DIR/refresh.lock"
  flock 8
  if ! apt-get "${APT_OPTS[@]}" -qq update >"$APT_DIR/update.log" 2>&1; then
    if lists_present; then
      say "cannot refresh Debian's source lists (log: $APT_DIR/update.log); using the last ones"
    else
      cat "$APT_DIR/update.log" >&2
      die "cannot fetch Debian's source lists (log: $APT_DIR/update.log)"
    fi
  fi
  exec 8>&-
}

# VERSIONS_OF[package]: the versions the lists offer, newest first, one a line.
declare -A VERSIONS_OF
load_versions() {
  local package version list sorted i
  VERSIONS_OF=()
  while read -r package version; do
    VERSIONS_OF[$package]+="$version"$'\n'
  done < <(apt-cache "${APT_OPTS[@]}" showsrc --only-source "${SOURCES[@]}" 2>/dev/null |
    awk '/^Package:/ {p = $2} /^Version:/ {print p, $2}' | sort -u)
  for package in "${!VERSIONS_OF[@]}"; do
    mapfile -t list <<<"${VERSIONS_OF[$package]%$'\n'}"
    sorted=()
    for version in "${list[@]}"; do
      for ((i = 0; i < ${#sorted[@]}; i++)); do
        if dpkg --compare-versions "$version" gt "${sorted[i]}"; then break; fi
      done
      sorted=("${sorted[@]:0:i}" "$version" "${sorted[@]:i}")
    done
    VERSIONS_OF[$package]=$(printf '%s\n' "${sorted[@]}")
  done
}

# --- the key -------------------------------------------------------------------------------------

installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo missing; }

# The machine's packages that the prefix is built with; Qt's host tools must be of its version.
build_packages() {
  echo libz-mingw-w64-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  if [ "$MODE" = ui ]; then echo qt6-base-dev qt6-base-dev-tools; fi
}

# The key from the newest version of each package in the lists. Lists once fetched serve until a
# build is needed (or ORLUNE_WINLIBS_REFRESH=1), so a cached run needs no network.
compute_key() {
  local package newest sources_text=""
  load_versions
  for package in "${SOURCES[@]}"; do
    newest=${VERSIONS_OF[$package]:-}
    newest=${newest%%$'\n'*}
    [ -n "$newest" ] || die "Debian offers no source package '$package' (lists: $APT_DIR/lists)"
    sources_text+="$package $newest"$'\n'
  done
  for package in $(build_packages); do
    sources_text+="$package $(installed_version "$package")"$'\n'
  done
  SOURCES_KEY=$(printf '%s %s' "$MODE" "$sources_text" | sha256sum | cut -c1-16)
  # The work folder depends on the sources only: after a change of this script, the libraries whose
  # steps did not change are not built again (each stamp holds its step's digest).
  WORK="$CACHE_DIR/windows-work-$SOURCES_KEY"
  # Every library installs here first; the finished set is copied into the partial prefix.
  STAGE="$WORK/stage"
  STAMPS="$WORK/stamps"
  LOGS="$WORK/logs"
  SRC="$WORK/src"
  BUILD="$WORK/build"
  set_cmake_common
  KEY=$(printf '%s\nsteps %s\n' "$sources_text" "$(steps_text | sha256sum | cut -d' ' -f1)" |
    sha256sum | cut -c1-16)
  PREFIX="$CACHE_DIR/$PREFIX_BASE-$KEY"
}

# What the prefix is made by: the core's prefix by this whole script, the window's by its own steps
# (their functions, helpers and settings, see step_digest) and the lines that run them.
steps_text() {
  if [ "$MODE" = core ]; then
    sha256sum <"$SCRIPT"
  else
    local step
    for step in "${UI_STEPS[@]}"; do step_digest "${step#*:}"; done
    declare -f run_ui_steps
  fi
}

# Installed configuration files name the folder they were installed to.
retarget() {
  local dir=$1 from=$2 to=$3
  { grep -rlIF "$from" "$dir" || true; } | while IFS= read -r file; do
    sed -i "s|$from|$to|g" "$file"
  done
}

# A finished prefix of the same sources lends its libraries to the stage, each with its step's
# digest: after an edit of this script, only the libraries whose steps changed are built again.
seed_from_earlier_prefix() {
  local donor name digest
  for donor in "$CACHE_DIR/$PREFIX_BASE"-*; do
    case $donor in *.partial) continue ;; esac
    [ -f "$donor/VERSIONS" ] && [ -f "$donor/STEPS" ] || continue
    [ "$(sed -n 's/^sources //p' "$donor/STEPS")" = "$SOURCES_KEY" ] || continue
    say "taking the libraries of $donor whose steps did not change"
    mkdir -p "$WORK" "$STAMPS"
    rm -rf "$STAGE.new"
    cp -a "$donor" "$STAGE.new"
    rm -f "$STAGE.new/VERSIONS" "$STAGE.new/STEPS"
    retarget "$STAGE.new" "$donor" "$STAGE"
    mv "$STAGE.new" "$STAGE"
    while read -r name digest; do
      if [ "$name" != sources ]; then echo "$digest" >"$STAMPS/build-$name"; fi
    done <"$donor/STEPS"
    return 0
  done
}

# Runs a function in a subshell with its output in a log; its status in RUN_STATUS. Never call it
# as a condition (if, ||, &&): there bash ignores `set -e` inside, and a failed command would not
# stop the step.
RUN_STATUS=0
run_logged() {
  local log=$1
  shift
  set +e
  (
    set -e
    "$@"
  ) >>"$log" 2>&1 </dev/null
  RUN_STATUS=$?
  set -e
}

# The digest of a step: its function, the helpers and settings it uses.
step_digest() {
  # The toolchain by content, not by the checkout's path.
  local setting
  {
    declare -f "$1" cmake_build tree
    # The settings that the step names.
    for setting in CMAKE_COMMON BOTAN_MODULES QT_OPTIONS; do
      if declare -f "$1" cmake_build | grep -q "$setting"; then declare -p "$setting"; fi
    done
    sha256sum <"$TOOLCHAIN"
  } |
    sed "s|$ROOT/|<checkout>/|g" | sha256sum | cut -d' ' -f1
}

# Runs one step with its output in its own log, timed; a step done by an earlier run with the same
# digest is skipped.
run_step() {
  local name=$1 function=$2 start digest
  digest=$(step_digest "$function")
  if [ "$(cat "$STAMPS/build-$name" 2>/dev/null)" = "$digest" ]; then
    say "$name: done in an earlier run"
    return
  fi
  rm -f "$STAMPS/build-$name"
  start=$(date +%s)
  say "$name: started (log: $LOGS/$name.log)"
  : >"$LOGS/$name.log"
  run_logged "$LOGS/$name.log" "$function"
  if [ "$RUN_STATUS" -ne 0 ]; then
    tail -n 40 "$LOGS/$name.log" >&2 || true
    die "$name FAILED after $(elapsed $(($(date +%s) - start))); log: $LOGS/$name.log"
  fi
  echo "$digest" >"$STAMPS/build-$name"
  say "$name: $(elapsed $(($(date +%s) - start)))"
}

# The source tree of a package, unpacked with Debian's patches applied.
tree() { echo "$SRC/$1/tree"; }

# --- fetch ---------------------------------------------------------------------------------------

fetch_one() {
  local package=$1 dir="$SRC/$1" version
  rm -rf "$dir"
  mkdir -p "$dir"
  # The newest version's archive may not be served yet (a fresh security update): take the one before.
  for version in ${VERSIONS_OF[$package]}; do
    if (cd "$dir" && apt-get "${APT_OPTS[@]}" -q source --download-only "$package=$version"); then
      local dsc
      dsc=$(ls "$dir"/*.dsc)
      dpkg-source -x "$dsc" "$dir/tree"
      echo "$package $version" >"$dir/version"
      return 0
    fi
    echo "fetching $package $version failed; trying an older version"
    rm -rf "${dir:?}"/*
  done
  echo "no version of $package could be fetched"
  return 1
}

fetch_all() {
  local package
  for package in "${SOURCES[@]}"; do
    if [ -f "$STAMPS/fetch-$package" ]; then continue; fi
    fetch_one "$package"
    touch "$STAMPS/fetch-$package"
  done
}

# --- the libraries -------------------------------------------------------------------------------

set_cmake_common() {
  CMAKE_COMMON=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$STAGE"
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTING=OFF
  # The file by name: find_library would take zlib's DLL import library.
  -DZLIB_LIBRARY="$STAGE/lib/libz.a"
  -DZLIB_INCLUDE_DIR="$STAGE/include"
  )
}

cmake_build() {
  local name=$1 source=$2
  shift 2
  rm -rf "${BUILD:?}/$name"
  cmake -S "$source" -B "$BUILD/$name" "${CMAKE_COMMON[@]}" "$@"
  cmake --build "$BUILD/$name" --parallel "$JOBS"
  cmake --install "$BUILD/$name"
}

build_zlib() {
  # Debian's MinGW zlib; the static archive by file, so nobody links zlib1.dll by accident.
  cp "$MINGW_SYSROOT/include/zlib.h" "$MINGW_SYSROOT/include/zconf.h" "$STAGE/include/"
  cp "$MINGW_SYSROOT/lib/libz.a" "$STAGE/lib/libz.a"
}

build_googletest() {
  cmake_build googletest "$(tree googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_cpp_httplib() {
  install -m 644 "$(tree cpp-httplib)/httplib.h" "$STAGE/include/httplib.h"
}

# Only what the core uses (hashes SHA-1/256/512, AES-256/GCM, ECDSA P-256 with RFC 6979 nonces,
# hex, base64, the system RNG) and what the tests' certificates need (x509, auto_rng); the rest
# are the CPU-specific forms of those same algorithms.
BOTAN_MODULES=aes,aes_ni,aes_vperm,gcm,ghash_cpu,ghash_vperm,sha1,sha1_sse2,sha1_x86,sha2_32,sha2_32_x86,sha2_32_bmi2,sha2_64,sha2_64_bmi2,ecdsa,emsa1,rfc6979,base64,hex,system_rng,auto_rng,hmac_drbg,pubkey,x509

build_botan() {
  local source
  source=$(tree botan)
  rm -rf "${BUILD:?}/botan"
  cd "$source"
  python3 ./configure.py --os=mingw --cpu=x86_64 --cc=gcc --cc-bin="$MINGW_CXX" \
    --ar-command=$HOST-ar --with-build-dir="$BUILD/botan" --prefix="$STAGE" --libdir=lib \
    --minimized-build --enable-modules="$BOTAN_MODULES" --build-targets=static \
    --without-documentation --no-install-python-module
  make -f "$BUILD/botan/Makefile" -j"$JOBS"
  make -f "$BUILD/botan/Makefile" install
}

build_libzip() {
  cmake_build libzip "$(tree libzip)" \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

# libarchive's configure runs test programs: Wine runs them, in a prefix of this work folder. It
# looks for "Bcrypt.h" (MinGW's is bcrypt.h) before it uses CNG: a header of that name leads there.
wine_wrapper() {
  cat >"$WORK/wine-run" <<EOF
#!/bin/sh
export WINEPREFIX='$WORK/wineprefix' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY
exec wine "\$@"
EOF
  chmod +x "$WORK/wine-run"
}

wine_started=false
stop_wine() {
  if $wine_started; then
    WINEPREFIX="$WORK/wineprefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$WORK/wineprefix" wineserver -w 2>/dev/null || true
  fi
}
trap stop_wine EXIT

start_wine() {
  wine_wrapper
  wine_started=true
  # Wine's services keep the streams of the prefix's first program: give them /dev/null, so the
  # configure checks that read a program's output do not wait for them.
  # A persistent server keeps them up between the checks, so each check does not start them again.
  mkdir -p "$WORK/wineprefix"
  WINEPREFIX="$WORK/wineprefix" wineserver -p </dev/null >/dev/null 2>&1
  "$WORK/wine-run" wineboot --init </dev/null >/dev/null 2>&1
}

build_libarchive() {
  mkdir -p "$BUILD/libarchive-shim"
  echo '#include <bcrypt.h>' >"$BUILD/libarchive-shim/Bcrypt.h"
  # Configured again in place after a failure: its configure is slow under Wine.
  cmake -S "$(tree libarchive)" -B "$BUILD/libarchive" "${CMAKE_COMMON[@]}" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$WORK/wine-run" \
    -DENABLE_ZLIB=ON -DENABLE_CNG=ON -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
    -DENABLE_PCRE2POSIX=OFF -DENABLE_LIBGCC=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF \
    -DENABLE_COVERAGE=OFF -DENABLE_INSTALL=ON -DPOSIX_REGEX_LIB=NONE \
    -DCMAKE_C_FLAGS="-I$BUILD/libarchive-shim"
  # Only the static library: its DLL would be found first, and it links "-lBcrypt", which MinGW
  # does not have by that name.
  cmake --build "$BUILD/libarchive" --parallel "$JOBS" --target archive_static
  install -m 644 "$(tree libarchive)/libarchive/archive.h" "$(tree libarchive)/libarchive/archive_entry.h" \
    "$STAGE/include/"
  install -m 644 "$BUILD/libarchive/libarchive/libarchive_static.a" "$STAGE/lib/"
}

# For the tests' fake TLS servers only.
build_openssl() {
  local source
  source=$(tree openssl)
  rm -rf "${BUILD:?}/openssl"
  mkdir -p "$BUILD/openssl"
  cd "$BUILD/openssl"
  CC=$MINGW_CC CXX=$MINGW_CXX AR=$HOST-ar RANLIB=$HOST-ranlib RC=$HOST-windres \
    perl "$source/Configure" mingw64 no-shared no-tests --prefix="$STAGE" --libdir=lib \
    --openssldir="$STAGE/ssl"
  make -j"$JOBS" build_libs
  make install_dev
}

build_icu() {
  local source dir
  source="$(tree icu)/source"
  # The data tools run here: a native build first, kept when the cross build fails after it.
  if [ ! -x "$BUILD/icu-native/bin/pkgdata" ]; then
    rm -rf "${BUILD:?}/icu-native"
    mkdir -p "$BUILD/icu-native"
    (cd "$BUILD/icu-native" &&
      CC=gcc CXX=g++ "$source/configure" --disable-tests --disable-samples --disable-extras &&
      make -j"$JOBS")
  fi
  mkdir -p "$BUILD/icu-mingw"
  cd "$BUILD/icu-mingw"
  if [ ! -f Makefile ]; then
    CC=$MINGW_CC CXX=$MINGW_CXX "$source/configure" --host=$HOST --with-cross-build="$BUILD/icu-native" \
      --enable-static --disable-shared --with-data-packaging=static --disable-tests --disable-samples \
      --disable-extras --prefix="$STAGE"
  fi
  # The libraries and the data only: ICU's own tools would link the shared libraries' names. The
  # folders that the top-level make would make first receive the libraries.
  mkdir -p lib bin
  for dir in stubdata common i18n io data; do make -C "$dir" -j"$JOBS"; done
  for dir in stubdata common i18n io data; do make -C "$dir" install; done
  # The stub data library stands where the data belongs.
  cp "$BUILD/icu-mingw/lib/sicudt.a" "$STAGE/lib/libsicudt.a"
  # The names CMake's FindICU looks for.
  local part
  for part in uc in dt io; do
    ln -sf "libsicu$part.a" "$STAGE/lib/libicu$part.a"
  done
}

build_curl() {
  # Configured again in place after a failure: its configure (some 200 checks) is slow.
  cmake -S "$(tree curl)" -B "$BUILD/curl-schannel" "${CMAKE_COMMON[@]}" \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF \
    -DCURL_USE_WOLFSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_GNUTLS=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_DISABLE_LDAPS=ON -DENABLE_UNICODE=ON -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DBUILD_CURL_EXE=OFF -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  cmake --build "$BUILD/curl-schannel" --parallel "$JOBS"
  cmake --install "$BUILD/curl-schannel"
}

# --- the window's libraries ----------------------------------------------------------------------

build_libwebp() {
  cmake_build libwebp "$(tree libwebp)" \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
    -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF
}

# Qt's base modules, Gui and Widgets only, with Debian's native Qt of the same version as the host
# Qt (its moc, rcc and uic; no host tool is built). Bundled zlib, libpng, FreeType, HarfBuzz and
# PCRE2. tabletevent: the Windows plugin would include wintab.h, which the Debian source lacks;
# directwrite3: with it the Windows plugin calls a font database that no library defines.
QT_OPTIONS=(
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
)
for feature in sql network dbus opengl dynamicgl opengles2 vulkan printsupport testlib concurrent xml icu \
  openssl zstd glib fontconfig pkg_config jpeg direct2d tabletevent directwrite3; do
  QT_OPTIONS+=("-DFEATURE_$feature=OFF")
done

build_qt() {
  # Configured again in place after a failure: the build goes on where it stopped.
  cmake -S "$(tree qt6-base)" -B "$BUILD/qt6-base" "${CMAKE_COMMON[@]}" "${QT_OPTIONS[@]}"
  cmake --build "$BUILD/qt6-base" --parallel "$JOBS"
  cmake --install "$BUILD/qt6-base"
}

# --- the run -------------------------------------------------------------------------------------

run_core_steps() {
  run_step zlib build_zlib
  run_step googletest build_googletest
  run_step cpp-httplib build_cpp_httplib
  run_step botan build_botan
  run_step libzip build_libzip
  run_step openssl build_openssl
  run_step icu build_icu
  run_step curl build_curl
  if [ "$(cat "$STAMPS/build-libarchive" 2>/dev/null)" != "$(step_digest build_libarchive)" ]; then start_wine; fi
  run_step libarchive build_libarchive
  stop_wine
  wine_started=false
}

UI_STEPS=(libwebp:build_libwebp qt6-base:build_qt)
run_ui_steps() {
  local step
  for step in "${UI_STEPS[@]}"; do run_step "${step%%:*}" "${step#*:}"; done
}

apt_write_sources
refreshed=false
if ! lists_present || [ "${ORLUNE_WINLIBS_REFRESH:-0}" = 1 ]; then
  apt_refresh
  refreshed=true
fi
compute_key
if [ ! -f "$PREFIX/VERSIONS" ] && ! $refreshed; then
  apt_refresh
  compute_key
fi
PARTIAL="$PREFIX.partial"

mkdir -p "$CACHE_DIR"
# One run per work folder at a time; a second one waits and then finds the prefix.
exec 9>"$WORK.lock"
if ! flock -n 9; then
  say "another run builds $PREFIX; waiting for it"
  flock 9
fi

if [ -f "$PREFIX/VERSIONS" ]; then
  say "cached: $PREFIX"
  echo "$PREFIX" >&3
  exit 0
fi

for tool in "$MINGW_CC" "$MINGW_CXX" $HOST-ar $HOST-ranlib $HOST-windres cmake ninja make perl python3 \
  dpkg-source wine wineserver gcc g++; do
  command -v "$tool" >/dev/null || die "missing tool: $tool (run scripts/dev setup)"
done
[ -f "$MINGW_SYSROOT/lib/libz.a" ] || die "missing $MINGW_SYSROOT/lib/libz.a (install libz-mingw-w64-dev)"
if [ "$MODE" = ui ]; then
  for tool in /usr/lib/qt6/libexec/moc /usr/lib/qt6/libexec/rcc /usr/lib/qt6/libexec/uic; do
    [ -x "$tool" ] || die "missing the host Qt's $tool (install qt6-base-dev qt6-base-dev-tools)"
  done
fi

if [ ! -d "$STAGE" ]; then
  # Stamps speak for what is in the stage: without it, no library counts as done.
  rm -f "$STAMPS"/build-*
  seed_from_earlier_prefix
fi
mkdir -p "$STAMPS" "$LOGS" "$SRC" "$BUILD" "$STAGE/include" "$STAGE/lib"

say "building $PREFIX (work folder $WORK, -j$JOBS)"

total_start=$(date +%s)
fetch_start=$(date +%s)
say "fetch: started (log: $LOGS/fetch.log)"
run_logged "$LOGS/fetch.log" fetch_all
if [ "$RUN_STATUS" -ne 0 ]; then
  tail -n 40 "$LOGS/fetch.log" >&2 || true
  die "fetch FAILED; log: $LOGS/fetch.log"
fi
say "fetch: $(elapsed $(($(date +%s) - fetch_start)))"
if [ "$MODE" = core ]; then run_core_steps; else run_ui_steps; fi

rm -rf "$PARTIAL"
cp -a "$STAGE" "$PARTIAL"
retarget "$PARTIAL" "$STAGE" "$PREFIX"
{
  echo "sources $SOURCES_KEY"
  for stamp in "$STAMPS"/build-*; do echo "${stamp##*/build-} $(cat "$stamp")"; done
} >"$PARTIAL/STEPS"
{
  for package in "${SOURCES[@]}"; do cat "$SRC/$package/version"; done
  for package in $(build_packages); do echo "$package $(installed_version "$package")"; done
} >"$PARTIAL/VERSIONS"
rm -rf "$PREFIX"
mv "$PARTIAL" "$PREFIX"
rm -rf "$WORK"
say "all libraries: $(elapsed $(($(date +%s) - total_start))); prefix $(du -sh "$PREFIX" | cut -f1)"
echo "$PREFIX" >&3
