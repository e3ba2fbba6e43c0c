#!/usr/bin/env bash
# Builds the library's third-party libraries as static libraries from Debian's own source
# packages, at the versions the Linux build's headers have, into
# ${VISTREL_CACHE:-$HOME/.cache/vistrel}/<platform>_<versions>:
#   windows  cross-built with mingw-w64 for vistrel.dll: zlib, GLFW, GLEW, jsoncpp, OpenCV core
#            and imgproc, and vistrel-vmc's OSC encoder (oscpack)
#   linux    with position-independent code for a libvistrel.so that needs no more than glibc,
#            the C++ runtime, X11/OpenGL and ONNX Runtime: zlib, GLFW, GLEW, jsoncpp, TurboJPEG,
#            OpenCV core and imgproc
# A prefix whose versions match is reused as it is. Prints the prefix on stdout and one status
# line on stderr; the build's details go to <prefix>/build.log (or <work>/build.log on failure).
# Usage: scripts/static-deps.sh windows|linux (scripts/windows-deps.sh, scripts/linux-deps.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
cache="${VISTREL_CACHE:-$HOME/.cache/vistrel}"
jobs="${JOBS:-$(nproc)}"
platform="${1:-}"
name="$platform-deps"
die() { echo "$name: $*" >&2; exit 1; }

# source package:binary package whose installed version is matched
case "$platform" in
  windows)
    toolchain="$root/cmake/toolchain-mingw64.cmake"
    # Raised whenever the build flags below change, so that an old prefix is not taken for a new one.
    recipe=3
    sources=(zlib:zlib1g glfw3:libglfw3-dev glew:libglew-dev libjsoncpp:libjsoncpp-dev opencv:libopencv-dev
      oscpack:liboscpack-dev)
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || die "no mingw-w64 cross compiler (scripts/install-deps.sh windows)"
    compiler="mingw$(x86_64-w64-mingw32-gcc-posix -dumpversion)"
    ;;
  linux)
    toolchain=""
    recipe=2
    sources=(zlib:zlib1g glfw3:libglfw3-dev glew:libglew-dev libjsoncpp:libjsoncpp-dev opencv:libopencv-dev
      libjpeg-turbo:libturbojpeg0-dev)
    compiler="gcc$(gcc -dumpversion)"
    ;;
  *) echo "usage: scripts/static-deps.sh windows|linux" >&2; exit 2 ;;
esac

key="$platform"
pinned=()
for entry in "${sources[@]}"; do
  src="${entry%%:*}" bin="${entry#*:}"
  version=$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)
  [ -n "$version" ] || die "$bin is not installed; its version decides which $src to build (scripts/install-deps.sh build)"
  pinned+=("$src=$version")
  key+="_${src}-${version#*:}"
done
key+="_${compiler}_r$recipe"
prefix="$cache/$key"

mkdir -p "$cache"
exec 9>"$cache/$name.lock"
flock 9  # a second caller waits for the first build and then reuses it
if [ -f "$prefix/.complete" ]; then
  echo "$name: reusing $prefix" >&2
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
work="$cache/$platform-work"
rm -rf "$work" "$prefix"
mkdir -p "$work/src" "$prefix/lib" "$prefix/include"
log="$work/build.log"
# The libraries' source file names (in assertions and error messages) end up inside ours: they
# are written relative to the work folder, so that nothing we ship names the builder's cache, its
# home folder or its user name.
relative_paths="-ffile-prefix-map=$work/="
neutral_prefix=/usr/local
: >"$log"
trap 'echo "$name: failed; see $log" >&2' ERR

# A private apt configuration with deb-src twins of the machine's own deb entries; the system's
# apt configuration and lists are left alone.
apt="$work/apt"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sourceparts"
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk 'BEGIN { RS = "" }
      {
        t = u = s = c = k = ""; n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
          l = lines[i]; if (l ~ /^[ \t]*#/) continue
          field = l; sub(/:.*/, "", field); value = l; sub(/^[^:]*:[ \t]*/, "", value)
          if (field == "Types") t = value; else if (field == "URIs") u = value
          else if (field == "Suites") s = value; else if (field == "Components") c = value
          else if (field == "Signed-By") k = value
        }
        if (t !~ /(^| )deb( |$)/) next
        nu = split(u, uris, " "); ns = split(s, suites, " ")
        for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++)
          printf "deb-src%s %s %s %s\n", (k != "" ? " [signed-by=" k "]" : ""), uris[a], suites[b], c
      }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -n 's/^deb \(.*\)$/deb-src \1/p' "$f"
  done
} >"$apt/sources.list"
printf 'Dir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\nDir::State::Lists "%s";\nDir::Cache "%s";\n' \
  "$apt/sources.list" "$apt/sourceparts" "$apt/lists" "$apt/cache" >"$apt/apt.conf"
export APT_CONFIG="$apt/apt.conf"

echo "== apt-get source ${pinned[*]}" >>"$log"
apt-get update >>"$log" 2>&1
(cd "$work/src" && apt-get source -q "${pinned[@]}") >>"$log" 2>&1

source_dir() {
  local d
  for d in "$work/src/$1"-*/; do
    [ -d "$d" ] && { echo "${d%/}"; return; }
  done
  die "no unpacked source for $1"
}

# cmake_build NAME SOURCE_DIR [cmake args...]: configure, build and install one library.
cmake_build() {
  local name="$1" source="$2"
  shift 2
  echo "== $name" >>"$log"
  local platform_args=(-DCMAKE_POSITION_INDEPENDENT_CODE=ON)
  [ -z "$toolchain" ] || platform_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVISTREL_WINDOWS_PREFIX="$prefix")
  cmake -S "$source" -B "$work/build/$name" "${platform_args[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$relative_paths" -DCMAKE_CXX_FLAGS="$relative_paths" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib "$@" >>"$log" 2>&1
}

zlib_src=$(source_dir zlib)
if [ "$platform" = windows ]; then
  # zlib's own install rules want a shared library too; take the static one by hand.
  cmake_build zlib "$zlib_src"
  cmake --build "$work/build/zlib" --target zlibstatic -j"$jobs" >>"$log" 2>&1
  cp "$work/build/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$zlib_src/zlib.h" "$work/build/zlib/zconf.h" "$prefix/include/"
else
  # Its CMake file wants the Windows resource file that Debian's source leaves out; its own
  # configure builds the static library alone.
  echo "== zlib" >>"$log"
  (cd "$zlib_src" && CFLAGS="-O2 -fPIC $relative_paths" ./configure --static --prefix="$prefix" &&
    make -j"$jobs" libz.a && make install) >>"$log" 2>&1
fi

cmake_build glfw "$(source_dir glfw3)" -DBUILD_SHARED_LIBS=OFF -DGLFW_BUILD_EXAMPLES=OFF \
  -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
cmake --build "$work/build/glfw" --target install -j"$jobs" >>"$log" 2>&1

cmake_build glew "$(source_dir glew)/build/cmake" -DBUILD_UTILS=OFF
cmake --build "$work/build/glew" --target install -j"$jobs" >>"$log" 2>&1

cmake_build jsoncpp "$(source_dir libjsoncpp)" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
  -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF
cmake --build "$work/build/jsoncpp" --target install -j"$jobs" >>"$log" 2>&1

# Debian strips OpenCV's bundled third-party code, so everything that would need it is off; only
# core and imgproc are wanted. The pthread.h check sits behind if(UNIX): without HAVE_PTHREAD the
# parallel framework would be none.
opencv_off=()
for feature in ITT IPP TBB OPENMP OPENCL DIRECTX VA EIGEN LAPACK PROTOBUF QUIRC ADE CUDA VULKAN \
  OPENVINO JPEG PNG TIFF WEBP OPENJPEG JASPER OPENEXR IMGCODEC_HDR IMGCODEC_SUNRASTER \
  IMGCODEC_PXM IMGCODEC_PFM FFMPEG GSTREAMER DSHOW MSMF QT GTK WIN32UI OPENGL VTK; do
  opencv_off+=("-DWITH_$feature=OFF")
done
cmake_build opencv "$(source_dir opencv)" -DBUILD_LIST=core,imgproc -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF \
  -DBUILD_ZLIB=OFF -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DWITH_PTHREADS_PF=ON -DHAVE_PTHREAD=1 "${opencv_off[@]}" -DCMAKE_INSTALL_PREFIX="$neutral_prefix"
# cv::getBuildInformation() would carry the whole configuration into our library, the work and
# cache folders included; a line naming what was built is all it needs to say. The install
# prefix is compiled in too (where OpenCV looks for its data files, which we never ask for), so
# OpenCV is configured for a neutral one and installed into ours.
printf '"OpenCV core and imgproc, built as static libraries by scripts/static-deps.sh\\n"\n' \
  >"$work/build/opencv/modules/core/version_string.inc"
cmake --build "$work/build/opencv" -j"$jobs" >>"$log" 2>&1
cmake --install "$work/build/opencv" --prefix "$prefix" >>"$log" 2>&1

if [ "$platform" = linux ]; then
  # TurboJPEG with its SIMD code (nasm), the static library only. Its build takes a relative
  # library folder as relative to where it runs, so the folder is given in full.
  cmake_build libjpeg-turbo "$(source_dir libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DREQUIRE_SIMD=ON -DCMAKE_INSTALL_LIBDIR="$prefix/lib"
  cmake --build "$work/build/libjpeg-turbo" --target install -j"$jobs" >>"$log" 2>&1
  # Its assembler names each source file in full in a symbol of its own, which the compilers'
  # prefix map does not reach; symbols no link needs go.
  strip --strip-unneeded "$prefix/lib/libjpeg.a" "$prefix/lib/libturbojpeg.a"
fi

# oscpack's own CMake file builds its examples and tests too; only the library is wanted, and
# its headers go where Debian puts them (include/oscpack/osc, include/oscpack/ip).
licensed=(zlib:zlib glfw3:glfw glew:glew libjsoncpp:jsoncpp opencv:opencv)
if [ "$platform" = windows ]; then
  oscpack_src=$(source_dir oscpack)
  cmake_build oscpack "$oscpack_src"
  cmake --build "$work/build/oscpack" --target oscpack -j"$jobs" >>"$log" 2>&1
  cp "$work/build/oscpack/liboscpack.a" "$prefix/lib/"
  for part in osc ip; do
    mkdir -p "$prefix/include/oscpack/$part"
    cp "$oscpack_src/$part"/*.h "$prefix/include/oscpack/$part/"
  done
  licensed+=(oscpack:oscpack)
else
  licensed+=(libjpeg-turbo:libjpeg-turbo)
fi

# The libraries end up inside the library (and vistrel-vmc.exe), so their licences go with them.
mkdir -p "$prefix/licenses"
for entry in "${licensed[@]}"; do
  cp "$(source_dir "${entry%%:*}")/debian/copyright" "$prefix/licenses/${entry#*:}"
done

mv "$log" "$prefix/build.log"
rm -rf "$work"
trap - ERR
touch "$prefix/.complete"
echo "$name: built $prefix in $(($(date +%s) - started)) s with $jobs jobs" >&2
echo "$prefix"
