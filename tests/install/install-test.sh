#!/usr/bin/env bash
# install-test.sh STEP: one step of the installed-tree tests (see CMakeLists.txt for the settings,
# passed in the environment). setup installs into $RGN_WORK_DIR/staged and moves the tree to
# $RGN_WORK_DIR/prefix; the checks then use only the moved tree.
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
  for lib in $(grep -oE 'lib(rtl|vcl40|designide|orbibuttonPRO|orbiRGNeditorPRO)\.so[.0-9]*' <<<"$out" | sort -u); do
    grep -E "^\s*$lib => $prefix/" <<<"$out" >/dev/null || fail "$binary: $lib is not taken from $prefix"
  done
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
    for lib in rtl vcl40 designide orbibuttonPRO; do
      [ -f "$RGN_LIBDIR/lib$lib.so" ] || fail "no library $RGN_LIBDIR/lib$lib.so"
    done
    # The package folder holds the three packages; the two that are linked libraries too are
    # links to those, inside the tree.
    [ -f "$RGN_PACKAGEDIR/liborbiRGNeditorPRO.so" ] && [ ! -L "$RGN_PACKAGEDIR/liborbiRGNeditorPRO.so" ] ||
      fail "no package module $RGN_PACKAGEDIR/liborbiRGNeditorPRO.so"
    for lib in vcl40 orbibuttonPRO; do
      link=$RGN_PACKAGEDIR/lib$lib.so
      [ -L "$link" ] || fail "$link is not a link"
      case $(readlink "$link") in /*) fail "$link is an absolute link" ;; esac
      [ "$(realpath "$link")" = "$(realpath "$RGN_LIBDIR/lib$lib.so")" ] || fail "$link does not lead to $RGN_LIBDIR/lib$lib.so"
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
    ;;

  app)
    app=$work/app
    rm -rf "$app"
    cmake -S "$RGN_SOURCE_DIR/examples/installed-app" -B "$app" -G Ninja -DCMAKE_MAKE_PROGRAM="$RGN_MAKE" \
      -DCMAKE_CXX_COMPILER="$RGN_CXX" -DCMAKE_CXX_FLAGS="$RGN_CXX_FLAGS" -DCMAKE_PREFIX_PATH="$prefix" >"$work/app-configure.log" ||
      { cat "$work/app-configure.log"; fail "examples/installed-app does not configure against $prefix"; }
    cmake --build "$app" >"$work/app-build.log" || { cat "$work/app-build.log"; fail "examples/installed-app does not build"; }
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

  deb)
    # The Debian package of this build, unpacked into a scratch root and run from there.
    command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps is missing (dpkg-dev)"; exit 77; }
    out=$work/deb
    rm -rf "$out"
    cpack --config "$RGN_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$out" >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
    debs=("$out"/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${debs[*]}"
    deb=${debs[0]}
    [ "$(dpkg-deb -f "$deb" Package)" = rgneditorpro ] || fail "package name $(dpkg-deb -f "$deb" Package)"
    depends=$(dpkg-deb -f "$deb" Depends)
    for dep in libqt6widgets6 libpixman-1-0 libpng16-16 libc6; do
      grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
    done
    contents=$(dpkg-deb -c "$deb")
    for f in /usr/bin/rgnedit /usr/bin/rgndesigner /usr/bin/rgndialog /usr/"$RGN_PACKAGEDIR"/liborbiRGNeditorPRO.so \
             /usr/"$RGN_CMAKEDIR"/orbibuttonPROConfig.cmake /usr/"$RGN_SHAREDIR"/sample.dfm; do
      grep -q " \.$f\( \|$\)" <<<"$contents" || fail "the package lacks $f"
    done
    root=$work/root
    dpkg -x "$deb" "$root"
    hidden "$root/usr/bin/rgnedit" --summary "$root/usr/$RGN_SHAREDIR/sample.bmp" | grep -q "184 rectangles" ||
      fail "rgnedit from the package"
    packages=$(hidden "$root/usr/bin/rgndesigner" --packages --screenshot "$work/deb-designer.png" | sed -n 's/^package //p')
    [ "$(cut -d' ' -f2 <<<"$packages" | xargs -n1 dirname | sort -u)" = "$root/usr/$RGN_PACKAGEDIR" ] ||
      fail "the packaged host loaded: $packages"
    png "$work/deb-designer.png"
    ;;

  *)
    fail "unknown step $step"
    ;;
esac
