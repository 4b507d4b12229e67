#!/usr/bin/env bash
# The drawing tests on three OpenGL implementations, not one: Mesa's llvmpipe (the one every other
# step uses), zink over lavapipe (Mesa's OpenGL on Vulkan, whose shaders go through SPIR-V, much as
# a translated driver's do) and a context that is exactly OpenGL 4.1 core with GLSL 4.10 and no
# extension of a later version, as a Mac offers. Under each, the probe first shows that the
# context is the one asked for; then the tests that draw run (llvmpipe's are the main test run's),
# and splinterix-render draws a set of pictures covering every program, "Each Slice" and both
# shatter variants, which must agree with llvmpipe's pictures of the same run (99 % of the pixels
# within 2/255). On a failure the pictures and their difference maps are kept in
# build/gl-implementations/.
# Usage: scripts/test-gl-implementations.sh [llvmpipe|zink|gl41 ...] (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
impls=("$@")
[ ${#impls[@]} -gt 0 ] || impls=(llvmpipe zink gl41)

lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
[ -f "$lavapipe" ] || { echo "test-gl-implementations: lavapipe is missing (bash scripts/install-deps.sh test)" >&2; exit 1; }

[ -f build/CMakeCache.txt ] || cmake --preset linux >/dev/null
cmake --build build --target splinterix_tests splinterix-render splinterix-gl-probe -j "$(nproc)"
probe=build/tests/implementations/splinterix-gl-probe
render=build/tools/splinterix-render/splinterix-render

work=$(mktemp -d "${TMPDIR:-/tmp}/splx-gl-impl.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"

# Extensions that entered core in 4.2 to 4.6: a Mac's 4.1 context has none of them. Mesa keeps a
# few more of that kind always on (buffer, texture and debug entry points: texture_storage,
# direct_state_access, KHR_debug, ...) and prints a line on standard output when asked to switch
# them off; they add nothing to GLSL, and scripts/test-gl-core.sh shows we call none of them.
beyond41=(
  GL_ARB_base_instance GL_ARB_conservative_depth GL_ARB_internalformat_query
  GL_ARB_shader_atomic_counters GL_ARB_shader_image_load_store GL_ARB_shading_language_420pack
  GL_ARB_shading_language_packing GL_ARB_transform_feedback_instanced GL_ARB_arrays_of_arrays
  GL_ARB_compute_shader GL_ARB_copy_image GL_ARB_ES3_compatibility
  GL_ARB_explicit_uniform_location GL_ARB_fragment_layer_viewport
  GL_ARB_framebuffer_no_attachments GL_ARB_internalformat_query2 GL_ARB_multi_draw_indirect
  GL_ARB_robust_buffer_access_behavior GL_ARB_shader_image_size
  GL_ARB_shader_storage_buffer_object GL_ARB_stencil_texturing GL_ARB_texture_buffer_range
  GL_ARB_texture_query_levels GL_ARB_texture_storage_multisample GL_ARB_texture_view
  GL_ARB_buffer_storage GL_ARB_clear_texture GL_ARB_enhanced_layouts GL_ARB_query_buffer_object
  GL_ARB_texture_mirror_clamp_to_edge GL_ARB_texture_stencil8 GL_ARB_vertex_type_10f_11f_11f_rev
  GL_ARB_clip_control GL_ARB_conditional_render_inverted GL_ARB_cull_distance
  GL_ARB_derivative_control GL_ARB_ES3_1_compatibility GL_ARB_shader_texture_image_samples
  GL_ARB_texture_barrier GL_KHR_robustness GL_ARB_gl_spirv GL_ARB_spirv_extensions
  GL_ARB_indirect_parameters GL_ARB_pipeline_statistics_query GL_ARB_polygon_offset_clamp
  GL_ARB_shader_atomic_counter_ops GL_ARB_shader_draw_parameters GL_ARB_shader_group_vote
  GL_ARB_texture_filter_anisotropic GL_ARB_transform_feedback_overflow_query
)

# implementation_env NAME: the environment (as env arguments) that gives that implementation.
implementation_env() {
  local common=(-u MESA_LOADER_DRIVER_OVERRIDE -u GALLIUM_DRIVER -u MESA_GL_VERSION_OVERRIDE
                -u MESA_GLSL_VERSION_OVERRIDE -u MESA_EXTENSION_OVERRIDE LIBGL_ALWAYS_SOFTWARE=1)
  case "$1" in
    llvmpipe) printf '%s\n' "${common[@]}" GALLIUM_DRIVER=llvmpipe ;;
    # zink asks the Vulkan loader for a device: lavapipe alone, and a private runtime folder for
    # the window-system layers it loads on the way.
    zink) printf '%s\n' "${common[@]}" MESA_LOADER_DRIVER_OVERRIDE=zink VK_ICD_FILENAMES="$lavapipe" \
            XDG_RUNTIME_DIR="$work/run" ;;
    gl41) local off
          off=$(printf -- '-%s ' "${beyond41[@]}")
          printf '%s\n' "${common[@]}" GALLIUM_DRIVER=llvmpipe MESA_GL_VERSION_OVERRIDE=4.1 \
            MESA_GLSL_VERSION_OVERRIDE=410 "MESA_EXTENSION_OVERRIDE=${off% }" ;;
    *) echo "test-gl-implementations: unknown implementation $1" >&2; exit 2 ;;
  esac
}
in_env() {
  local name=$1 args
  shift
  mapfile -t args < <(implementation_env "$name")
  env "${args[@]}" "$@"
}

# The context must be the implementation asked for, or the run proves nothing.
check_context() {
  local name=$1 info=$work/$1.info
  in_env "$name" "$probe" info >"$info" 2>"$work/$name.probe-err" ||
    { cat "$work/$name.probe-err" >&2; echo "test-gl-implementations: no context under $name" >&2; exit 1; }
  local version renderer glsl
  version=$(sed -n 's/^version //p' "$info")
  renderer=$(sed -n 's/^renderer //p' "$info")
  glsl=$(sed -n 's/^glsl //p' "$info")
  echo "$name: OpenGL $version on $renderer, GLSL $glsl"
  local ok=1
  # Anything else is the driver complaining about the environment, e.g. an override it refused.
  if grep -vE '^(version|renderer|glsl|extensions) ' "$info"; then ok=0; fi
  case "$name" in
    llvmpipe) [[ "$renderer" == llvmpipe* ]] || ok=0 ;;
    zink) [[ "$renderer" == "zink (llvmpipe"* ]] || ok=0 ;;
    gl41)
      [[ "$renderer" == llvmpipe* && "$version" == "4.1 (Core Profile)"* && "$glsl" == 4.10* ]] || ok=0
      local left=()
      for e in "${beyond41[@]}"; do
        grep -qE "^extensions.* $e( |\$)" "$info" && left+=("$e")
      done
      [ ${#left[@]} -eq 0 ] || { echo "  still offered: ${left[*]}"; ok=0; }
      ;;
  esac
  [ "$ok" = 1 ] || { echo "test-gl-implementations: $name did not give the context asked for" >&2; exit 1; }
}

# The pictures: each render is one process, with the settings it varies on a sheet (without
# captions, which are the same on every implementation and would only dilute the comparison).
pictures=(programs tones front shards slices grid)
render_picture() {
  local name=$1 what=$2 out=$3 args
  mkdir -p "$(dirname "$out")"
  case "$what" in
    programs) args=(--sheet "Explode=0,0.5,1" --sheet "Chromatic=0,2,8,16") ;;
    tones) args=(--set "Grain=1" --sheet "Tone=Original,Mono,Pink Blue,Ice,Blood,Gold,Toxic,Custom Duotone") ;;
    front) args=(--at 0.15 --set "Explode=0.5" --sheet "Impact X=-1,0.05,1" --sheet "Seed=0,999") ;;
    shards) args=(--set "Zoom=0.4" --set "Shift=80" --set "Hairlines=1" --sheet "Radial Cracks=4,48"
                  --sheet "Rotate=0,30") ;;
    slices) args=(--size 480x270 --slices examples/stage-two-screens.xml --set "Tone=Gold" --sheet "Explode=0,0.5") ;;
    grid) args=(--size 480x270 --set "Target=Each Slice" --set "Slices=Grid" --set "Grid Gap=10"
                --sheet "FX Opacity=0.5,1") ;;
  esac
  in_env "$name" "$render" --size 240x136 --at 0.5 --no-labels "${args[@]}" "$out" >"$out.log" 2>&1 ||
    { cat "$out.log" >&2; echo "test-gl-implementations: $what did not render under $name" >&2; exit 1; }
}

# The tests that draw, labelled "draws" in tests/test_labels.cmake: every one that opens a GL
# context, the render tool's drawing ones among them. A label entry that matches no test fails
# the selection, and so does a selection of none.

failed=0
for name in "${impls[@]}"; do
  t0=$SECONDS
  check_context "$name"
  mapfile -t args < <(implementation_env "$name")
  # llvmpipe draws the references; its tests are the main test run's.
  if [ "$name" != llvmpipe ] && ! env "${args[@]}" ctest --test-dir build -L '^draws$' --no-tests=error -j "$(nproc)" \
       --output-on-failure \
       >"$work/$name.ctest" 2>&1; then
    cat "$work/$name.ctest"
    echo "test-gl-implementations: drawing tests failed under $name" >&2
    failed=1
  fi
  [ "$name" = llvmpipe ] || echo "$name: $(grep -E 'tests passed' "$work/$name.ctest" || echo 'tests did not finish')"
  mkdir -p "$work/$name"
  for what in "${pictures[@]}"; do
    render_picture "$name" "$what" "$work/$name/$what.png"
    [ "$name" = llvmpipe ] && continue
    [ -f "$work/llvmpipe/$what.png" ] || render_picture llvmpipe "$what" "$work/llvmpipe/$what.png"
    if result=$("$probe" compare "$work/llvmpipe/$what.png" "$work/$name/$what.png" 0.99 "$work/$name/$what-diff.png"); then
      echo "  $what: $result"
    else
      echo "  $what: $result: BEYOND THE BOUNDS"
      failed=1
    fi
  done
  echo "$name: $((SECONDS - t0)) s"
done
echo "test-gl-implementations: $((SECONDS - start)) s"
if [ "$failed" != 0 ]; then
  rm -rf build/gl-implementations
  mkdir -p build/gl-implementations
  for name in "${impls[@]}" llvmpipe; do
    if [ -d "$work/$name" ]; then cp -R "$work/$name" build/gl-implementations/; fi
  done
  echo "test-gl-implementations: an implementation failed; pictures in build/gl-implementations/" >&2
  exit 1
fi
