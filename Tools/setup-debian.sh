#!/usr/bin/env bash
# Installs the system packages the build needs. This is the one list of them.
# Idempotent: when every package is already installed it only checks and returns.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libmimalloc-dev libtbb-dev
  libglm-dev python3-numpy  # math test oracle and the generator of its expected tables; the content generators
  libeigen3-dev  # the geometry kernels' double-precision reference and the physics kit's inertia oracle (tests and benchmarks)
  qhull-bin  # qconvex, the physics kit's independent hull oracle (tests only)
  libpixman-1-dev  # the blitter benchmarks' peer (benchmarks only)
  python3-matplotlib  # Tools/bench-report's picture of the benchmark ratios
  # util-linux's setarch, used to run ThreadSanitizer without address randomisation
  util-linux
  clang-14 libfuzzer-14-dev  # the libFuzzer build of the fuzz targets
  # web-stream containers: the LZMA SDK decoder's source, zlib's CRC-32, liblzma
  # as the benchmark's peer, and python3's lzma and zlib for the fixtures
  lzma-dev zlib1g-dev liblzma-dev python3
  # the host kit: EGL and GLES 2 on Mesa (llvmpipe renders headless through
  # the surfaceless platform), SDL2 for the window
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev
  # the audio kit's tests: soxi and sox stats read back its rendered WAV files
  sox
  # the audio kit's MPEG audio decoder; the mpg123 program, ffmpeg and
  # libsndfile as the decoders' oracles and benchmark peer (tests only)
  libmpg123-dev mpg123 ffmpeg libsndfile1-dev
  # the audio effects' oracles: scipy's filter design, and OpenAL Soft's
  # reverb environments (AL/efx-presets.h) as the presets' reference (tests only)
  python3-scipy libopenal-dev
  # the particle system's stored form read by a decoder of its own (tests only)
  python3-construct
  # the shader tests' independent GLSL checker
  glslang-tools
  # the texture upload tests' independent DXT decoder
  libsquish-dev
  # the strip builder's and vertex welder's oracle and benchmark peer (tests and
  # benchmarks only)
  libmeshoptimizer-dev
  # the shader grammar oracle: a second LALR grammar of the shader language
  python3-lark
  # SHA-1 and MD5 (libcrypto); PNG writing, and pngcheck as the screenshot
  # tests' independent checker
  libssl-dev libpng-dev pngcheck
  # JPEG decoding of downloaded images
  libjpeg62-turbo-dev
  # the image decoders' test fixtures and their oracle: Pillow, and cjpeg
  # for progressive and greyscale JPEGs (tests only)
  python3-pil libjpeg-turbo-progs
  # the content generators' pictures and baked text (Tools/Content, at build time)
  python3-pil
  # the physics kit's engine: Bullet, single precision
  libbullet-dev
  # the data-folder builder's JSON reader
  nlohmann-json3-dev
  # the managed runtime: Mono 6.8's embedding library, its class libraries
  # and the C# compiler for the engine's and the tests' assemblies
  libmono-2.0-dev mono-runtime mono-mcs
  # NUnit 2.6's attributes and asserts for the engine assembly's managed tests,
  # and monodis, the metadata reader that checks the members the engine calls
  libnunit-cil-dev mono-utils
  # the western code pages (windows-1252 and its kin) that web responses may
  # name as their text encoding
  libmono-i18n-west4.0-cil
  # the HTTP kit, and the TLS test server of its tests; curl's own reading of
  # a response for the web request tests
  libcurl4-openssl-dev openssl curl
  # a virtual display for the windowed smoke test
  xvfb xauth
  # dynamic fonts: FreeType renders their glyphs; Liberation Sans is the
  # built-in font's data; fontTools makes the font tests' fixtures and
  # fc-scan (fontconfig) is their independent reader of font files
  libfreetype-dev fonts-liberation2 python3-fonttools fontconfig
  # the text layout benchmark's peer shapes with HarfBuzz
  libharfbuzz-dev
  # the tessellation kit is built on libGLU's tessellator
  libglu1-mesa-dev
  # the sprite outline tests' polygon oracle; the navigation tests' corridor
  # oracle
  python3-shapely
  # the navigation tests' adjacency and shortest-path oracle, and the path
  # benchmark's A* peer
  python3-networkx libboost-graph-dev
  # the 2D physics module's engine: Box2D 2.4.1
  libbox2d-dev
  # the network tests' bit-stream oracle
  python3-bitstring
  # the legacy curve identifiers' hash oracle (tests only)
  libelf-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-debian: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
  else
    echo "setup-debian: need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
