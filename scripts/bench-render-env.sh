# Sourced by the render benchmarks after `cd` to the repository, with their arguments: the clip's
# length and size ($1 seconds, default 10; $2 WxH, default 1920x1080), the tool, a work folder
# removed at exit, the input clip ($work/clip.mp4, ffmpeg's test pattern in H.264), and the timing
# helpers.
seconds=${1:-10}
size=${2:-1920x1080}
render=${RENDER:-build/tools/splinterix-render/splinterix-render}
[ -x "$render" ] || { echo "build splinterix-render first: cmake --build build --target splinterix-render" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fps=30
frames=$((seconds * fps))
calc() { awk "BEGIN { print $1 }"; }

ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=$fps" -t "$seconds" -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p "$work/clip.mp4"

# Each part's wall-clock seconds and processor seconds (user + system, with its children's: the
# ffmpeg processes the tool starts), as "wall cpu" in $work/NAME.time.
TIMEFORMAT='%R %U %S'
timed() {
  local name=$1
  shift
  { time "$@" >/dev/null 2>&3; } 3>&2 2>"$work/$name.time"
}
wall() { awk '{ print $1 }' "$work/$1.time"; }
cpu() { awk '{ print $2 + $3 }' "$work/$1.time"; }
