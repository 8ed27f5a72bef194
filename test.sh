#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the test configuration and runs
# every test. With --tsan: builds build/tsan and runs the "stress" label under
# ThreadSanitizer instead. With --fuzz SECONDS: builds build/libfuzzer (clang
# and libFuzzer), writes the seed corpora and runs fuzz_serialized_file,
# fuzz_web_stream, fuzz_print_long_text, fuzz_shader_parse, fuzz_vertex_data,
# fuzz_rich_text, fuzz_texture_read, fuzz_physics_cook, fuzz_physics_stream, fuzz_mesh,
# fuzz_block_decoder, fuzz_sprite_outline, fuzz_image_file, fuzz_wav, fuzz_aiff, fuzz_mp3,
# fuzz_webclip, fuzz_font_data, fuzz_proctex_package, fuzz_kelvora_records, fuzz_navmesh_tileset,
# fuzz_kelvora_constants, fuzz_terrain_data, fuzz_animation_clip and fuzz_master_server_packet for SECONDS seconds
# each; a crash,
# leak, timeout or running out of memory fails the run.
set -euo pipefail
cd "$(dirname "$0")"

preset=test
case "${1:-}" in
  "") ;;
  --tsan) preset=tsan ;;
  --fuzz)
    preset=libfuzzer
    seconds="${2:-}"
    if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
      echo "usage: $0 --fuzz SECONDS" >&2; exit 2
    fi
    ;;
  *) echo "usage: $0 [--tsan | --fuzz SECONDS]" >&2; exit 2 ;;
esac

Tools/setup-debian.sh

# No library may include a header from a layer above its own.
python3 Tools/check-layers.py

fuzz_targets=(fuzz_serialized_file vorna-fuzz-corpus fuzz_web_stream fuzz_print_long_text fuzz_shader_parse
  fuzz_vertex_data fuzz_rich_text fuzz_texture_read vorna-texture-corpus fuzz_physics_cook fuzz_physics_stream
  fuzz_mesh vorna-fuzz-mesh-corpus fuzz_block_decoder fuzz_image_file fuzz_wav fuzz_aiff fuzz_mp3 fuzz_webclip
  fuzz_font_data fuzz_proctex_package fuzz_skinned_renderer
  fuzz_sprite_outline fuzz_light_probes fuzz_occlusion_tome fuzz_kelvora_records fuzz_navmesh_tileset fuzz_kelvora_constants fuzz_terrain_data
  fuzz_animation_clip vorna-animation-clip-corpus fuzz_master_server_packet
  fuzz_polygon_pieces)
if [ "$preset" = test ]; then
  # The fuzz targets build with clang, which refuses some code GCC takes:
  # every source they are built from goes through clang in syntax-only mode.
  python3 Tools/check-fuzz-syntax.py "${fuzz_targets[@]}"
fi

if [ "$preset" = libfuzzer ]; then
  cmake --preset libfuzzer >/dev/null
  cmake --build build/libfuzzer -j "$(nproc)" --target "${fuzz_targets[@]}"
  # Crash inputs land in build/libfuzzer/artifacts/<target>-*. New inputs join
  # the first corpus folder (the build's); the checked-in inputs of
  # Tests/Fixtures/Fuzz/<target> (every fault found so far) seed it too.
  mkdir -p build/libfuzzer/artifacts
  fuzz() {
    local target=$1 corpus=$2
    shift 2
    local inputs=()
    [ -d "Tests/Fixtures/Fuzz/$target" ] && inputs=("Tests/Fixtures/Fuzz/$target")
    mkdir -p "$corpus"
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "build/libfuzzer/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build/libfuzzer/artifacts/$target-" "$@" "$corpus" "${inputs[@]}"
  }
  corpus=build/libfuzzer/corpus/serialized_file
  build/libfuzzer/bin/vorna-fuzz-corpus "$corpus"
  fuzz fuzz_serialized_file "$corpus"
  # The web-stream seeds are the containers the fixture script writes.
  web_corpus=build/libfuzzer/corpus/web_stream
  python3 Tools/make_web_stream_fixtures.py "$web_corpus"
  rm -f "$web_corpus/WebStreamFixtures.inc"
  fuzz fuzz_web_stream "$web_corpus" -max_len=600000
  fuzz fuzz_print_long_text build/libfuzzer/corpus/print_long_text
  # The shader corpus seeds the shader parser.
  shader_corpus=build/libfuzzer/corpus/shader_parse
  mkdir -p "$shader_corpus"
  cp Tests/Fixtures/Shaders/*.shader "$shader_corpus"/
  fuzz fuzz_shader_parse "$shader_corpus"
  fuzz fuzz_vertex_data build/libfuzzer/corpus/vertex_data
  # Rich text is seeded with the checked-in markup texts.
  fuzz fuzz_rich_text build/libfuzzer/corpus/rich_text
  # Texture2D reads are seeded with textures the serialized-file writer made.
  texture_corpus=build/libfuzzer/corpus/texture_read
  build/libfuzzer/bin/vorna-texture-corpus "$texture_corpus"
  fuzz fuzz_texture_read "$texture_corpus"
  fuzz fuzz_physics_cook build/libfuzzer/corpus/physics_cook
  fuzz fuzz_physics_stream build/libfuzzer/corpus/physics_stream
  # Mesh seeds are meshes the serialized-file writer writes.
  mesh_corpus=build/libfuzzer/corpus/mesh
  build/libfuzzer/bin/vorna-fuzz-mesh-corpus "$mesh_corpus"
  fuzz fuzz_mesh "$mesh_corpus"
  # Byte 0 picks the format; generated inputs need no seeds.
  fuzz fuzz_block_decoder build/libfuzzer/corpus/block_decoder
  fuzz fuzz_sprite_outline build/libfuzzer/corpus/sprite_outline
  fuzz fuzz_polygon_pieces build/libfuzzer/corpus/polygon_pieces
  # Image bytes are seeded with the decoder's fixtures.
  image_corpus=build/libfuzzer/corpus/image_file
  /usr/bin/python3 Tests/Tools/ImageFixtures/make_image_fixtures.py "$image_corpus"
  fuzz fuzz_image_file "$image_corpus"
  # Sound files are seeded with the decoders' fixtures (sox and ffmpeg make them).
  audio_corpus=build/libfuzzer/corpus/audio_fixtures
  /usr/bin/python3 Tools/Audio/make_audio_fixtures.py "$audio_corpus"
  for family in wav aif mp3; do
    target=fuzz_$family
    [ "$family" = aif ] && target=fuzz_aiff
    mkdir -p "build/libfuzzer/corpus/$target"
    for file in "$audio_corpus"/"$family"*; do
      case "$file" in *.f32) ;; *) cp "$file" "build/libfuzzer/corpus/$target"/ ;; esac
    done
    fuzz "$target" "build/libfuzzer/corpus/$target"
  done
  fuzz fuzz_webclip build/libfuzzer/corpus/webclip
  # Font data is seeded with the font fixtures fontTools makes.
  font_corpus=build/libfuzzer/corpus/font_data
  /usr/bin/python3 Tests/Tools/FontFixtures/make_font_fixtures.py build/libfuzzer/corpus/font_fixtures
  mkdir -p "$font_corpus"
  cp build/libfuzzer/corpus/font_fixtures/data/* "$font_corpus"/
  fuzz fuzz_font_data "$font_corpus" -max_len=500000
  # Procedural-texture packages: byte 0 picks raw bytes or edits of a valid one.
  fuzz fuzz_proctex_package build/libfuzzer/corpus/proctex_package
  # Skinned renderers: byte 0 picks raw bytes or edits of renderers with bones.
  fuzz fuzz_skinned_renderer build/libfuzzer/corpus/skinned_renderer
  # Light probes: the bytes describe the whole set.
  fuzz fuzz_light_probes build/libfuzzer/corpus/light_probes
  # Occlusion tomes: mutations of the checked-in two-room tome.
  fuzz fuzz_occlusion_tome build/libfuzzer/corpus/occlusion_tome
  # Animation record trees: byte 0 picks raw bytes or edits of a written tree.
  fuzz fuzz_kelvora_records build/libfuzzer/corpus/kelvora_records
  # Navigation tile sets: seeded with the tile-set writer's fixtures.
  nav_corpus=build/libfuzzer/corpus/navmesh_tileset
  /usr/bin/python3 Tools/NavFixtures/tileset.py "$nav_corpus"
  rm -f "$nav_corpus"/*.json
  fuzz fuzz_navmesh_tileset "$nav_corpus"
  # Avatar constants: byte 0 picks raw bytes or edits of built ones.
  fuzz fuzz_kelvora_constants build/libfuzzer/corpus/kelvora_constants
  # Terrain data: raw bytes as a terrain asset's stored form.
  fuzz fuzz_terrain_data build/libfuzzer/corpus/terrain_data
  # Animation clips: seeded with clips the serialized-file writer writes.
  clip_corpus=build/libfuzzer/corpus/animation_clip
  build/libfuzzer/bin/vorna-animation-clip-corpus "$clip_corpus"
  fuzz fuzz_animation_clip "$clip_corpus"
  # Master-server packets: byte 0 picks the id the client handles.
  fuzz fuzz_master_server_packet build/libfuzzer/corpus/master_server_packet
  exit
fi

# Elapsed seconds as minutes and seconds, for the two timing lines.
took() { printf '%dm %02ds' $(($1 / 60)) $(($1 % 60)); }

jobs=$(nproc)
build_started=$SECONDS
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
echo "test.sh: the build took $(took $((SECONDS - build_started)))"
# Printed on every way out, a failed run included.
tests_started=$SECONDS
trap 'echo "test.sh: the tests took $(took $((SECONDS - tests_started)))"' EXIT

runner=()
if [ "$preset" = tsan ] && command -v setarch >/dev/null 2>&1; then
  # ThreadSanitizer needs its fixed shadow layout; without address
  # randomisation it also runs on kernels with high mmap entropy.
  runner=(setarch "$(uname -m)" -R)
fi
if ! "${runner[@]}" ctest --preset "$preset" -j "$jobs"; then
  # A test whose only fault is the leak checker crashing at exit runs once
  # more; any other failure stands.
  python3 Tools/sanitizer-crashes-only.py "build/$preset" || exit 8
  "${runner[@]}" ctest --preset "$preset" -j "$jobs" --rerun-failed
fi
