#!/usr/bin/env bash
# install-test.sh STEP: one step of the installed-tree tests (see CMakeLists.txt for the settings,
# passed in the environment). setup installs into $RGN_WORK_DIR/staged and moves the tree to
# $RGN_WORK_DIR/prefix; the checks then use only the moved tree. deb makes the Debian packages and
# installs, runs and removes them in a scratch root of their own.
set -euo pipefail
step=$1
work=$RGN_WORK_DIR
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a command with the build's library and package folders hidden behind empty folders, when
# the system lets us make a private mount namespace; otherwise as it is (the ldd and package
# checks below still catch a reach into the build tree).
hidden() {
  if unshare -rm true 2>/dev/null; then
    unshare -rm sh -c 'mount -t tmpfs none "$0/src" && exec "$@"' "$RGN_BUILD_DIR" "$@"
  else
    echo "note: no private mount namespace here; the build tree stays visible" >&2
    "$@"
  fi
}

# No installed binary names a folder of the build or of where it was installed: RUNPATH entries are
# $ORIGIN-relative or system folders (or a Qt outside them).
check_runpaths() {
  local f path
  while IFS= read -r -d '' f; do
    head -c 4 "$f" | grep -q $'\x7fELF' || continue
    path=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p; s/.*(RPATH).*\[\(.*\)\]/\1/p')
    [ -n "$path" ] || continue
    tr ':' '\n' <<<"$path" | while IFS= read -r entry; do
      case $entry in
        '$ORIGIN'|'$ORIGIN/'*) ;;
        "$RGN_BUILD_DIR"/*|"$work"/*|'') fail "$f has RUNPATH entry $entry" ;;
        /*) ;;
        *) fail "$f has RUNPATH entry $entry" ;;
      esac
    done
  done < <(find "$prefix" -type f -print0)
}

# ldd resolves each of our libraries into the prefix, none into the build's library folders.
check_resolved() {
  local binary=$1 out
  out=$(ldd "$binary")
  if grep -q "not found" <<<"$out"; then fail "$binary: $(grep 'not found' <<<"$out")"; fi
  if grep -qF "$RGN_BUILD_DIR/src/" <<<"$out"; then fail "$binary loads from the build tree: $out"; fi
  local root=${2:-$prefix}
  for lib in $(grep -oE 'lib(orbibuttonPRO-rtl|orbibuttonPRO-vcl40|designide|orbibuttonPRO|orbiRGNeditorPRO)\.so[.0-9]*' <<<"$out" | sort -u); do
    grep -E "^\s*$lib => $root/" <<<"$out" >/dev/null || fail "$binary: $lib is not taken from $root"
  done
}

# The long options a program's --help names, one a line.
help_options() { "$@" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u; }

# Every option of the program's --help is in its manual page, which man renders without a warning.
check_manual() {
  local page=$1
  shift
  [ -f "$page" ] || fail "no manual page $page"
  local text
  text=$(zcat -f "$page" | sed 's/\\-/-/g')
  for option in $(help_options "$@"); do
    grep -qF -- "$option" <<<"$text" || fail "$page does not describe $option"
  done
  if command -v man >/dev/null; then
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
  fi
}

# An application built with pkg-config against the tree at root (PREFIX/lib.../pkgconfig), asking
# for C++17 first: the file's own -std=c++20 comes after and wins.
build_with_pkg_config() {
  local root=$1 pcdir=$2 app=$3
  local flags
  flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs orbibuttonPRO) || fail "pkg-config does not know orbibuttonPRO in $pcdir"
  grep -q -- '-std=c++20' <<<"$flags" || fail "the pkg-config file does not ask for C++20: $flags"
  case $(realpath "$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=includedir orbibuttonPRO)") in
    "$(realpath "$root")"/*) ;;
    *) fail "the pkg-config file's headers are not under $root: $flags" ;;
  esac
  # shellcheck disable=SC2086 # the flags are words
  "$RGN_CXX" -std=c++17 $RGN_CXX_FLAGS "$RGN_SOURCE_DIR/examples/installed-app/main.cpp" -o "$app" $flags \
    -Wl,-rpath,"$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir orbibuttonPRO)" >"$app.log" 2>&1 ||
    { cat "$app.log"; fail "examples/installed-app does not build with pkg-config --cflags --libs orbibuttonPRO"; }
}

png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$1 is not a PNG"; }

case $step in
  setup)
    rm -rf "$work"
    mkdir -p "$work"
    cmake --install "$RGN_BUILD_DIR" --prefix "$work/staged" >"$work/install.log"
    mv "$work/staged" "$prefix"
    ;;

  cleanup)
    rm -rf "$work"
    ;;

  layout)
    cd "$prefix"
    for f in "$RGN_BINDIR"/rgnedit "$RGN_BINDIR"/rgndesigner "$RGN_BINDIR"/rgndialog; do
      [ -x "$f" ] || fail "no program $f"
    done
    # What applications link, under the project's prefix and with development links; the design
    # host's own library is private. No generic name reaches the system's library folder.
    for lib in orbibuttonPRO-rtl orbibuttonPRO-vcl40 orbibuttonPRO; do
      [ -L "$RGN_LIBDIR/lib$lib.so" ] && [ -L "$RGN_LIBDIR/lib$lib.so.1" ] && [ -f "$RGN_LIBDIR/lib$lib.so.1" ] ||
        fail "no library $RGN_LIBDIR/lib$lib.so.1 with its link lib$lib.so"
    done
    [ -f "$RGN_PRIVATELIBDIR/libdesignide.so" ] || fail "no private library $RGN_PRIVATELIBDIR/libdesignide.so"
    for f in "$RGN_LIBDIR"/*.so*; do
      case ${f##*/} in liborbibuttonPRO.so* | liborbibuttonPRO-*.so*) ;; *) fail "$f is in the library folder" ;; esac
    done
    [ -f "$RGN_LIBDIR/pkgconfig/orbibuttonPRO.pc" ] || fail "no pkg-config file $RGN_LIBDIR/pkgconfig/orbibuttonPRO.pc"
    [ -f "$RGN_COMPLETIONDIR/rgnedit" ] || fail "no bash completion $RGN_COMPLETIONDIR/rgnedit"
    # The package folder holds the three packages; the two that are linked libraries too are
    # links to those, inside the tree.
    [ -f "$RGN_PACKAGEDIR/liborbiRGNeditorPRO.so" ] && [ ! -L "$RGN_PACKAGEDIR/liborbiRGNeditorPRO.so" ] ||
      fail "no package module $RGN_PACKAGEDIR/liborbiRGNeditorPRO.so"
    for package in vcl40:orbibuttonPRO-vcl40 orbibuttonPRO:orbibuttonPRO; do
      link=$RGN_PACKAGEDIR/lib${package%%:*}.so
      lib=$RGN_LIBDIR/lib${package#*:}.so.1
      [ -L "$link" ] || fail "$link is not a link"
      case $(readlink "$link") in /*) fail "$link is an absolute link" ;; esac
      [ "$(realpath "$link")" = "$(realpath "$lib")" ] || fail "$link does not lead to $lib"
    done
    [ "$(ls "$RGN_PACKAGEDIR" | sort | tr '\n' ' ')" = "liborbiRGNeditorPRO.so liborbibuttonPRO.so libvcl40.so " ] ||
      fail "the package folder holds $(ls "$RGN_PACKAGEDIR")"
    for h in orbibuttonPRO/QZorbiButtonPRO.h orbibuttonPRO/ButtonKinds.h orbibuttonPRO/ButtonLook.h \
             vcl40/Controls.h vcl40/Canvas.h vcl40/Forms.h vcl40/Application.h rtl/Region.h rtl/RegionText.h rtl/Graphics.h; do
      [ -f "$RGN_INCLUDEDIR/$h" ] || fail "no header $RGN_INCLUDEDIR/$h"
    done
    # Every header the installed headers include is installed too.
    for inc in $(grep -ho '#include "[^"]*"' -r "$RGN_INCLUDEDIR" | sed 's/#include "\(.*\)"/\1/' | sort -u); do
      [ -f "$RGN_INCLUDEDIR/$inc" ] || fail "an installed header includes $inc, which is not installed"
    done
    for f in orbibuttonPROConfig.cmake orbibuttonPROConfigVersion.cmake orbibuttonPROTargets.cmake; do
      [ -f "$RGN_CMAKEDIR/$f" ] || fail "no $RGN_CMAKEDIR/$f"
    done
    cmp -s "$RGN_SHAREDIR/sample.bmp" "$RGN_SOURCE_DIR/assets/sample.bmp" || fail "no sample picture in $RGN_SHAREDIR"
    cmp -s "$RGN_SHAREDIR/sample.dfm" "$RGN_SOURCE_DIR/assets/sample.dfm" || fail "no sample form in $RGN_SHAREDIR"
    if [ "$RGN_WITH_PLUGIN" = 1 ]; then
      ls "$RGN_PLUGINDIR"/*.so >/dev/null 2>&1 || fail "the Qt Designer plugin is not in $RGN_PLUGINDIR"
    fi
    check_runpaths
    ;;

  rgnedit)
    check_resolved "$prefix/$RGN_BINDIR/rgnedit"
    cd "$work"
    hidden "$prefix/$RGN_BINDIR/rgnedit" "$prefix/$RGN_SHAREDIR/sample.bmp" -o "$work/installed.rgn"
    # The same region as the build's own program makes.
    "$RGN_BUILD_DIR/apps/rgnedit/rgnedit" "$RGN_SOURCE_DIR/assets/sample.bmp" -o "$work/built.rgn"
    [ -s "$work/installed.rgn" ] || fail "the installed rgnedit wrote nothing"
    cmp -s "$work/installed.rgn" "$work/built.rgn" || fail "the installed rgnedit's region differs from the build's"
    summary=$(hidden "$prefix/$RGN_BINDIR/rgnedit" --summary "$prefix/$RGN_SHAREDIR/sample.bmp")
    grep -q "184 rectangles" <<<"$summary" || fail "summary: $summary"
    version=$("$prefix/$RGN_BINDIR/rgnedit" --version)
    [ "$version" = "rgnedit $RGN_VERSION" ] || fail "rgnedit --version printed: $version"
    check_manual "$prefix/$RGN_MANDIR/rgnedit.1" "$prefix/$RGN_BINDIR/rgnedit"
    # The completion offers exactly the options --help names, and bash reads it.
    completion=$prefix/$RGN_COMPLETIONDIR/rgnedit
    bash -n "$completion" || fail "$completion is not valid bash"
    offered=$(sed -n "/compgen -W '--/,/-- \"\$cur\"/p" "$completion" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
    named=$(help_options "$prefix/$RGN_BINDIR/rgnedit")
    [ "$offered" = "$named" ] || fail "the completion offers:
$offered
--help names:
$named"
    ;;

  designer)
    check_resolved "$prefix/$RGN_BINDIR/rgndesigner"
    check_resolved "$prefix/$RGN_BINDIR/rgndialog"
    cd "$work"
    out=$(hidden "$prefix/$RGN_BINDIR/rgndesigner" --packages --screenshot "$work/designer.png")
    echo "$out"
    packages=$(sed -n 's/^package //p' <<<"$out")
    expected="vcl40 $prefix/$RGN_PACKAGEDIR/libvcl40.so
orbibuttonPRO $prefix/$RGN_PACKAGEDIR/liborbibuttonPRO.so
orbiRGNeditorPRO $prefix/$RGN_PACKAGEDIR/liborbiRGNeditorPRO.so"
    [ "$packages" = "$expected" ] || fail "loaded packages:
$packages
expected:
$expected"
    if grep -F "$RGN_BUILD_DIR/src" <<<"$(sed -n 's/^search //p' <<<"$out")"; then fail "the installed host searches the build tree"; fi
    png "$work/designer.png"
    # Each names itself as installed: in --version, in its usage and in its errors.
    for program in rgndesigner rgndialog; do
      version=$(hidden "$prefix/$RGN_BINDIR/$program" --version)
      [ "$version" = "$program $RGN_VERSION" ] || fail "$program --version printed: $version"
      hidden "$prefix/$RGN_BINDIR/$program" --help | grep -q "^usage: $program " || fail "$program --help does not name $program"
      if hidden "$prefix/$RGN_BINDIR/$program" --no-such-option >/dev/null 2>"$work/$program.err"; then
        fail "$program took --no-such-option"
      fi
      grep -q "^usage: $program \|^$program: " "$work/$program.err" || fail "$program's usage error: $(cat "$work/$program.err")"
      check_manual "$prefix/$RGN_MANDIR/$program.1" hidden "$prefix/$RGN_BINDIR/$program"
    done
    ;;

  app)
    app=$work/app
    rm -rf "$app"
    # An application set to C++17: the package's targets raise it to what their headers need.
    cmake -S "$RGN_SOURCE_DIR/examples/installed-app" -B "$app" -G Ninja -DCMAKE_MAKE_PROGRAM="$RGN_MAKE" \
      -DCMAKE_CXX_COMPILER="$RGN_CXX" -DCMAKE_CXX_FLAGS="$RGN_CXX_FLAGS" -DCMAKE_CXX_STANDARD=17 \
      -DCMAKE_PREFIX_PATH="$prefix" >"$work/app-configure.log" ||
      { cat "$work/app-configure.log"; fail "examples/installed-app does not configure against $prefix"; }
    cmake --build "$app" >"$work/app-build.log" || { cat "$work/app-build.log"; fail "examples/installed-app does not build"; }
    "$RGN_MAKE" -C "$app" -t commands installed-app | grep -qE -- '-std=(c|gnu)\+\+20 .*main\.cpp' ||
      fail "examples/installed-app was not compiled as C++20: $("$RGN_MAKE" -C "$app" -t commands installed-app)"
    check_resolved "$app/installed-app"
    usage=$("$app/installed-app" --help)
    grep -q "^usage: installed-app" <<<"$usage" || fail "--help printed: $usage"
    hidden "$app/installed-app" --screenshot "$work/app.png"
    png "$work/app.png"
    "$prefix/$RGN_BINDIR/rgnedit" "$prefix/$RGN_SHAREDIR/sample.bmp" -o "$work/sample.rgn"
    hidden "$app/installed-app" --region "$work/sample.rgn" --screenshot "$work/app-sample.png"
    png "$work/app-sample.png"
    if "$app/installed-app" --region "$RGN_SOURCE_DIR/assets/sample.dfm" 2>"$work/bad.txt"; then
      fail "a form file was taken as a region string"
    fi
    ;;

  pkgconfig)
    build_with_pkg_config "$prefix" "$prefix/$RGN_LIBDIR/pkgconfig" "$work/pc-app"
    check_resolved "$work/pc-app"
    hidden "$work/pc-app" --screenshot "$work/pc-app.png"
    png "$work/pc-app.png"
    ;;

  deb)
    # The Debian packages of this build, installed with dpkg into a scratch root whose package
    # database starts as a copy of this machine's (so the system's libraries count as installed and
    # every dependency is checked), run from there, and removed again.
    command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps is missing (dpkg-dev)"; exit 77; }
    out=$work/deb
    rm -rf "$out"
    "$RGN_SOURCE_DIR/tools/jobs/make-debs" "$RGN_BUILD_DIR" "$out" >"$work/make-debs.log" 2>&1 ||
      { cat "$work/make-debs.log"; fail "make-debs failed"; }
    [ -s "$work/make-debs.log" ] && [ -z "$(grep -v '^/' "$work/make-debs.log")" ] ||
      fail "make-debs said more than the packages it made: $(cat "$work/make-debs.log")"
    expected="liborbibuttonpro-dev liborbibuttonpro-rtl1 liborbibuttonpro1 rgnedit rgneditorpro"
    [ "$RGN_WITH_PLUGIN" = 1 ] && expected="liborbibuttonpro-dev liborbibuttonpro-rtl1 liborbibuttonpro1 orbibuttonpro-designer-plugin rgnedit rgneditorpro"
    declare -A deb
    for f in "$out"/*.deb; do deb[$(dpkg-deb -f "$f" Package)]=$f; done
    [ "$(printf '%s\n' "${!deb[@]}" | sort | tr '\n' ' ')" = "$expected " ] || fail "made the packages ${!deb[*]}, not $expected"
    depends() { dpkg-deb -f "${deb[$1]}" Depends; }
    contents() { dpkg-deb -c "${deb[$1]}" | awk '{print $6}' | sed 's|^\./|/|'; }
    # What each package needs, by use: the command line no Qt at all, the design host no Qt Designer.
    for dep in liborbibuttonpro-rtl1 libpng16-16 libc6; do
      grep -q "\b$dep\b" <<<"$(depends rgnedit)" || fail "rgnedit's Depends lacks $dep: $(depends rgnedit)"
    done
    if grep -q "libqt6\|liborbibuttonpro1\|rgneditorpro" <<<"$(depends rgnedit)"; then fail "rgnedit depends on $(depends rgnedit)"; fi
    if grep -q "libqt6designer" <<<"$(depends rgneditorpro)"; then fail "rgneditorpro depends on Qt Designer: $(depends rgneditorpro)"; fi
    for dep in libqt6widgets6 liborbibuttonpro1 liborbibuttonpro-rtl1; do
      grep -q "\b$dep\b" <<<"$(depends rgneditorpro)" || fail "rgneditorpro's Depends lacks $dep: $(depends rgneditorpro)"
    done
    if [ "$RGN_WITH_PLUGIN" = 1 ]; then
      grep -q "rgneditorpro (= " <<<"$(depends orbibuttonpro-designer-plugin)" && grep -q libqt6designer6 <<<"$(depends orbibuttonpro-designer-plugin)" ||
        fail "the plugin's Depends: $(depends orbibuttonpro-designer-plugin)"
    fi
    grep -q "liborbibuttonpro1 (= " <<<"$(depends liborbibuttonpro-dev)" || fail "the development files' Depends: $(depends liborbibuttonpro-dev)"
    # The development links only in the development package; a library package's shlibs and ldconfig trigger.
    for pkg in "${!deb[@]}"; do
      if [ "$pkg" != liborbibuttonpro-dev ] && contents "$pkg" | grep -q "^/usr/$RGN_LIBDIR/lib[^/]*\.so$"; then
        fail "$pkg holds a development link"
      fi
      contents "$pkg" | grep -qx "/usr/share/doc/$pkg/copyright" || fail "$pkg has no copyright file"
    done
    for pkg in liborbibuttonpro-rtl1 liborbibuttonpro1; do
      dpkg-deb --ctrl-tarfile "${deb[$pkg]}" | tar -xOf - ./triggers | grep -qx "activate-noawait ldconfig" || fail "$pkg has no ldconfig trigger"
      dpkg-deb --ctrl-tarfile "${deb[$pkg]}" | tar -xOf - ./shlibs | grep -q " $pkg (>= " || fail "$pkg has no shlibs"
    done
    # lintian finds nothing. A build configured for another prefix than /usr (the default preset's
    # /usr/local) has lib/ for its library folder, not lib/<triplet>/: right for that prefix, and
    # flagged in a package by the two tags about the folder, which the package preset's build for
    # /usr does not earn.
    if command -v lintian >/dev/null; then
      suppress=()
      [[ $RGN_LIBDIR == */* ]] ||
        suppress=(--suppress-tags "pkg-config-unavailable-for-cross-compilation,arch-dependent-file-not-in-arch-specific-directory")
      findings=$(lintian "${suppress[@]}" "$out"/*.deb 2>&1 | grep -v '^running with root privileges' || true)
      [ -z "$findings" ] || fail "lintian:
$findings"
    elif [ "${CI:-}" = true ]; then
      fail "lintian is missing (./run installs it)"
    else
      echo "note: lintian is not installed; the packages were not checked by it"
    fi

    root=$work/root
    admin=$root/var/lib/dpkg
    mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
    cp /var/lib/dpkg/status "$admin/status"
    # Empty file lists: the system's packages own nothing in this root.
    dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 ~ /^.i/ {print $2}' |
      while IFS= read -r p; do : >"$admin/info/$p.list"; done
    dpkg_root() { dpkg --root="$root" --force-not-root --force-script-chrootless "$@" >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg $*"; }; }

    # The command line alone, with its one library.
    dpkg_root -i "${deb[liborbibuttonpro-rtl1]}" "${deb[rgnedit]}"
    check_resolved "$root/usr/bin/rgnedit" "$root"
    hidden "$root/usr/bin/rgnedit" --summary "$RGN_SOURCE_DIR/assets/sample.bmp" | grep -q "184 rectangles" ||
      fail "rgnedit from the package"
    # Then everything: the host loads its packages from the root, and the example builds against it.
    dpkg_root -i "${deb[@]}"
    check_resolved "$root/usr/bin/rgndesigner" "$root"
    check_resolved "$root/usr/bin/rgndialog" "$root"
    if [ "$RGN_WITH_PLUGIN" = 1 ]; then check_resolved "$root/usr/$RGN_PLUGINDIR/liborbibuttonPRO_designer.so" "$root"; fi
    packages=$(hidden "$root/usr/bin/rgndesigner" --packages --screenshot "$work/deb-designer.png" | sed -n 's/^package //p')
    [ "$(cut -d' ' -f2 <<<"$packages" | xargs -n1 dirname | sort -u)" = "$root/usr/$RGN_PACKAGEDIR" ] ||
      fail "the packaged host loaded: $packages"
    png "$work/deb-designer.png"
    app=$work/deb-app
    cmake -S "$RGN_SOURCE_DIR/examples/installed-app" -B "$app" -G Ninja -DCMAKE_MAKE_PROGRAM="$RGN_MAKE" \
      -DCMAKE_CXX_COMPILER="$RGN_CXX" -DCMAKE_CXX_FLAGS="$RGN_CXX_FLAGS" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/deb-app.log" 2>&1 &&
      cmake --build "$app" >>"$work/deb-app.log" 2>&1 || { cat "$work/deb-app.log"; fail "examples/installed-app does not build against the packages"; }
    check_resolved "$app/installed-app" "$root"
    build_with_pkg_config "$root/usr" "$root/usr/$RGN_LIBDIR/pkgconfig" "$work/deb-pc-app"
    check_resolved "$work/deb-pc-app" "$root"
    hidden "$work/deb-pc-app" --screenshot "$work/deb-pc-app.png"
    png "$work/deb-pc-app.png"

    # Removed, they leave nothing behind.
    dpkg_root --purge "${!deb[@]}"
    left=$(find "$root" -mindepth 1 -path "$admin" -prune -o -print | grep -vx "$root/var\|$root/var/lib" || true)
    [ -z "$left" ] || fail "left after removal: $left"
    for pkg in "${!deb[@]}"; do
      if dpkg-query --admindir="$admin" -W "$pkg" >/dev/null 2>&1; then fail "dpkg still knows $pkg after the purge"; fi
    done
    ;;

  *)
    fail "unknown step $step"
    ;;
esac
