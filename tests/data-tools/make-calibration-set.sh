#!/usr/bin/env bash
# Builds the calibration set of the similarity presets from real camera photos and RAW files,
# outside the repository, in two halves split by source photo, and measures the presets on both.
#
#   tests/data-tools/make-calibration-set.sh SCRATCH [BUILD]
#
# SCRATCH is a folder of your choosing (about 3 GB); BUILD is a release build of this repository
# (default: build-rel, built here when missing). Steps:
#
# 0. The tools that only this script needs are installed here when missing, not by
#    scripts/deps.sh: libraw-bin (LibRaw's dcraw_emu and simple_dcraw), enfuse, imagemagick and
#    ffmpeg.
# 1. Debian source packages whose test data hold real camera photos are fetched with apt-get
#    source into SCRATCH/src, through a private apt configuration (SCRATCH/apt) whose deb-src lines
#    are derived from the machine's own apt sources, which stay as they are:
#      exiv2          test/data: camera JPEGs (Canon, Nikon, Pentax, Sony, Motorola) and the
#                     embedded previews of RAW files in test/data/preview
#      pillow         Tests/images: camera JPEGs (Canon, Nokia) and stereo-camera MPO files
#      libjpeg-turbo  testimages/testorig.jpg
#      kimageformats  autotests/read/raw: a Kodak C330 RAW file
#      hdrmerge       test/sample1-3.dng: a Nikon D5000 bracket (1/160, 1/640, 1/40 s) as DNGs
#      opencv         samples/data: stereo pairs (aloe, books, a chessboard held in a room),
#                     consecutive frames (basketball, rubber whale), two views of a street, a
#                     hotel on a street, the frames of two fixed-camera videos; the contrib
#                     tarball's sfm samples: four hand-held shots of a building; and the stitching
#                     tutorial's panorama of a river front (doc/tutorials/others/images/boat.jpg,
#                     as river-panorama.jpg)
#    Debian's copyright files of these packages cover their test data: GPL-2+ (exiv2), the PIL
#    licence (pillow), the IJG/BSD-style licences (libjpeg-turbo), LGPL-2+ (kimageformats),
#    GPL-3 (hdrmerge), Apache-2.0 and BSD-3-clause (opencv). hdrmerge's Debian diff is missing from
#    some mirrors; its upstream tarball is all this needs, so a failed fetch of the diff is
#    tolerated; of opencv's tarballs only the sample folders and the river front are unpacked.
# 2. Renditions of the RAW files in SCRATCH/raw, made with LibRaw: the development of the set
#    ("orig": camera white balance, auto-brightness, BT.709 gamma) and beside it the same RAW
#    with automatic white balance (raw-autowb), without auto-brightness (raw-nobright), with the
#    sRGB curve (raw-srgb), its embedded preview (preview), and the bracket fused by enfuse (hdr).
#    The Kodak file has no second exposure: its bracket is developed from it 2 EV down and up.
# 2b. Real series (SCRATCH/series): the RAW files developed 4 to 6 EV down without auto-brightness,
#    with the sensor's own noise (the Nikon bracket's three real exposures at one push: a tripod
#    night series 2 EV a step; the Kodak file pushed 1 EV a step), each as two night scenes
#    minutes apart; the RAW files' 4 EV exposure series without auto-brightness, the over frame
#    clipped; stereo pairs; hand-held views seconds apart; frames of the videos seconds apart; and
#    panorama and turn frames taken from wide photos as a turning camera takes them
#    (calibration_set --frame): a photo is a rectilinear view 104 degrees wide (the stitched river
#    front a cylinder of 200 degrees), a frame is what a 60 degree lens sees of it turned by d
#    degrees (a perspective change of the whole frame, not a window), with a little roll of the
#    horizon and, for a panorama's frames, a fraction of a stop of exposure of their own (a turn of
#    2-5 degrees is a hand-held repeat, a pan of 15-40 degrees the next frame of a panorama). The
#    scenes: a street, an interior and an even landscape in each half, and more. None of these
#    packages holds a real dark frame, nor the frames of a panorama as shot (only stitched ones).
#    The set's tools (calibration_set, calibrate_similarity) are built in BUILD before this step.
# 3. The photos below (MANIFEST) are chosen by hand: real photographs only (no logos, charts of
#    text, blank or all-black frames), each scene once, each in one half: A, the calibration
#    half the presets are chosen on, or B, the held-back half they are judged on. "family" photos
#    get their near-duplicates and renditions (tests/support/KTNearDuplicates.h); "single"
#    photos, mostly the small RAW previews, stand alone. calibration_set writes SCRATCH/set-A and
#    SCRATCH/set-B.
# 4. SCRATCH/bench24 gets 200 copies of the 24-megapixel camera JPEG of exiv2's test data (a
#    Nikon D5300 file) for bench_analysis: VS_BENCH_PHOTOS=SCRATCH/bench24 bench_analysis.
# 5. calibrate_similarity prints the figures of the five presets on each half.
set -euo pipefail

scratch="${1:?usage: make-calibration-set.sh SCRATCH [BUILD]}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${2:-$root/build-rel}"
mkdir -p "$scratch"
scratch="$(cd "$scratch" && pwd)"

# 0. Tools.
if ! command -v dcraw_emu >/dev/null || ! command -v enfuse >/dev/null || ! command -v montage >/dev/null ||
    ! command -v ffmpeg >/dev/null; then
    apt-get install -y libraw-bin enfuse imagemagick ffmpeg
fi

# 1. Sources.
apt_dir="$scratch/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$scratch/src"
# A deb-src line beside every deb line of the machine's apt configuration.
derive_source_lines() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
        {
            types = ""; uris = ""; suites = ""; comps = ""; key = ""
            for (i = 1; i <= NF; ++i) {
                value = substr($i, index($i, ":") + 1); gsub(/^[[:space:]]+/, "", value)
                if ($i ~ /^Types:/) types = value
                else if ($i ~ /^URIs:/) uris = value
                else if ($i ~ /^Suites:/) suites = value
                else if ($i ~ /^Components:/) comps = value
                else if ($i ~ /^Signed-By:/) key = value
            }
            if (types !~ /(^|[[:space:]])deb([[:space:]]|$)/) next
            n = split(uris, u, /[[:space:]]+/); m = split(suites, s, /[[:space:]]+/)
            for (a = 1; a <= n; ++a) for (b = 1; b <= m; ++b)
                printf "deb-src%s %s %s %s\n", (key != "" && key !~ /\n/ ? " [signed-by=" key "]" : ""), u[a], s[b], comps
        }' "$file"
    done
}
derive_source_lines > "$apt_dir/sources.list"
if ! [ -s "$apt_dir/sources.list" ]; then
    echo "no deb line in the machine's apt configuration to derive a deb-src line from" >&2
    exit 1
fi
apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1"
)
if ! ls -d "$scratch"/src/exiv2-*/ "$scratch"/src/kimageformats-*/ >/dev/null 2>&1; then
    apt-get "${apt_options[@]}" update
    (cd "$scratch/src" && apt-get "${apt_options[@]}" source exiv2 pillow libjpeg-turbo kimageformats)
fi
if ! [ -d "$scratch/src/hdrmerge-master" ]; then
    (cd "$scratch/src" && { apt-get "${apt_options[@]}" source --download-only hdrmerge || true; } &&
        tar xzf hdrmerge_*.orig.tar.gz)
fi
if ! [ -d "$scratch/src/opencv-samples" ]; then
    (cd "$scratch/src" && apt-get "${apt_options[@]}" source --download-only opencv &&
        mkdir -p opencv-samples &&
        tar xJf opencv_*.orig.tar.xz -C opencv-samples --strip-components=3 --wildcards '*/samples/data/*' &&
        tar xJf opencv_*.orig-contrib.tar.xz -C opencv-samples --strip-components=6 \
            --wildcards '*/modules/sfm/samples/data/images/*')
fi
if ! [ -f "$scratch/src/opencv-samples/river-panorama.jpg" ]; then
    # Without the black margins the stitching left.
    (cd "$scratch/src" && tar xJf opencv_*.orig.tar.xz -O --wildcards '*/doc/tutorials/others/images/boat.jpg' |
        convert - -crop 1008x212+8+20 +repage opencv-samples/river-panorama.jpg)
fi
exiv2="$(ls -d "$scratch"/src/exiv2-*/ | head -1)test/data"
opencv="$scratch/src/opencv-samples"
pillow="$(ls -d "$scratch"/src/pillow-*/ | head -1)Tests/images"
turbo="$(ls -d "$scratch"/src/libjpeg-turbo-*/ | head -1)testimages"
kodak="$(ls -d "$scratch"/src/kimageformats-*/ | head -1)autotests/read/raw/RAW_KODAK_C330_FORMAT_NONE_YRGB.raw"
bracket="$scratch/src/hdrmerge-master/test"

# The set's tools.
if [ ! -x "$build/tests/data-tools/calibrate_similarity" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target calibration_set calibrate_similarity bench_analysis
fi
export QT_QPA_PLATFORM=offscreen

# 2. RAW renditions: develop RAW NAME [dcraw_emu options] writes SCRATCH/raw/NAME.png.
raw="$scratch/raw"
mkdir -p "$raw"
develop() {
    local file="$1" name="$2"
    shift 2
    [ -f "$raw/$name.png" ] && return 0
    cp "$file" "$raw/$name.raw"
    dcraw_emu -T "$@" "$raw/$name.raw"
    convert "$raw/$name.raw.tiff" "$raw/$name.png"
    rm -f "$raw/$name.raw" "$raw/$name.raw.tiff"
}
for source in "building:$bracket/sample1.dng" "cards:$kodak"; do
    name="${source%%:*}"
    file="${source#*:}"
    develop "$file" "$name-orig" -w
    develop "$file" "$name-raw-autowb" -a
    develop "$file" "$name-raw-nobright" -w -W
    develop "$file" "$name-raw-srgb" -w -g 2.4 12.92
done
develop "$bracket/sample2.dng" building-under -w
develop "$bracket/sample3.dng" building-over -w
develop "$kodak" cards-under -w -aexpo 0.25 0
develop "$kodak" cards-over -w -aexpo 4 0.8
if ! [ -f "$raw/building-preview.jpg" ]; then
    cp "$bracket/sample1.dng" "$raw/building-preview.dng"
    (cd "$raw" && simple_dcraw -e building-preview.dng && mv building-preview.dng.thumb.jpg building-preview.jpg)
    rm -f "$raw/building-preview.dng"
fi
for name in building cards; do
    if ! [ -f "$raw/$name-hdr.png" ]; then
        enfuse -o "$raw/$name-hdr.tif" "$raw/$name-under.png" "$raw/$name-orig.png" "$raw/$name-over.png"
        convert "$raw/$name-hdr.tif" -depth 8 "$raw/$name-hdr.png"
        rm -f "$raw/$name-hdr.tif"
    fi
done

# 2b. Real series: their frames in SCRATCH/series, their manifest lines in SCRATCH/series.txt.
series="$scratch/series"
mkdir -p "$series"
: > "$scratch/series.txt"
shot() { # HALF UNIT NAME KIND SECONDS FILE [CAMERA FILE]
    echo "$1 shot $2 $3 $4 $5 $6 ${7:-}" >> "$scratch/series.txt"
}
# dark RAW NAME EV: the RAW developed EV stops from its plain development, without
# auto-brightness, in SCRATCH/series.
dark() {
    local file="$1" name="$2" ev="$3"
    [ -f "$series/$name.png" ] && return 0
    cp "$file" "$series/$name.raw"
    dcraw_emu -T -w -W -b "$(awk -v ev="$ev" 'BEGIN { print 2 ^ ev }')" "$series/$name.raw"
    convert "$series/$name.raw.tiff" "$series/$name.png"
    rm -f "$series/$name.raw" "$series/$name.raw.tiff"
}
# window SOURCE OUT LEFT WIDTH: the part of SOURCE from LEFT to LEFT + WIDTH (fractions of its
# width), of the same proportions as SOURCE, vertically centred.
window() {
    [ -f "$2" ] && return 0
    convert "$1" -auto-orient -set option:distort:viewport \
        "%[fx:round($4*w)]x%[fx:round($4*h)]+%[fx:round($3*w)]+%[fx:round((1-$4)*h/2)]" \
        -filter point -distort SRT 0 +repage "$2"
}
# panorama HALF NAME SOURCE K [VIEW]: a camera with a 60 degree lens turned across the wide view
# SOURCE (calibration_set --frame; VIEW is the view's width in degrees, 104 by default, or
# "cylinder:<degrees>" for a stitched panorama): turns of 0, 2, 3 and 5 degrees seconds apart (one
# photo, hand-held: each with a roll of up to 1 degree), then pans of 15, 20, 25, 30 and 40 degrees
# (a photo each, with a roll of up to 1.5 degrees and up to 1/3 stop of exposure of its own, as an
# automatic exposure gives each frame). K varies the rolls and exposures from one scene to the next.
panorama() {
    local half="$1" name="$2" source="$3" k="$4" view="${5:-104}" degrees seconds=0 roll ev kind
    for degrees in 0 2 3 5 15 20 25 30 40; do
        if [ "$degrees" -lt 15 ]; then
            kind=turn roll="$(awk -v k="$k" -v d="$degrees" 'BEGIN { print sin(k * 5.1 + d * 1.3) }')" ev=0
        else
            kind=pan roll="$(awk -v k="$k" -v d="$degrees" 'BEGIN { print 1.5 * sin(k * 7.3 + d * 1.7) }')"
            ev="$(awk -v k="$k" -v d="$degrees" 'BEGIN { print sin(k * 3.1 + d * 2.3) / 3 }')"
        fi
        [ -f "$series/$name-$kind$degrees.png" ] ||
            "$build/tests/data-tools/calibration_set" --frame "$source" "$series/$name-$kind$degrees.png" \
                "$((degrees - 20))" "$roll" "$ev" "$view"
        shot "$half" "pan-$name" "$name@$([ $kind = turn ] && echo 0 || echo "$degrees")" "$kind.$degrees" \
            "$seconds" "$series/$name-$kind$degrees.png" "$source"
        seconds=$((seconds + 5))
    done
}
# night HALF NAME [RAW EV SECONDS]...: a tripod night series, as two scenes minutes apart (the
# left and the right 62 % of the frame).
night() {
    local half="$1" name="$2" side left offset k crop
    shift 2
    for side in L R; do
        [ "$side" = L ] && left=0 offset=0 || left=0.38 offset=180
        local frames=("$@")
        k=1
        while [ ${#frames[@]} -ge 3 ]; do
            dark "${frames[0]}" "$name-night$k" "${frames[1]}"
            crop="$series/$name-night$k-$side.png"
            window "$series/$name-night$k.png" "$crop" "$left" 0.62
            shot "$half" "night-$name" "$name@$side" "night.$k" "$((offset + frames[2]))" "$crop"
            frames=("${frames[@]:3}")
            k=$((k + 1))
        done
    done
}
# video HALF NAME FILE SECONDS...: frames of a fixed camera's video.
video() {
    local half="$1" name="$2" file="$3" t
    shift 3
    for t in "$@"; do
        [ -f "$series/$name-$t.png" ] || ffmpeg -v error -y -ss "$t" -i "$file" -frames:v 1 "$series/$name-$t.png"
        shot "$half" "video-$name" "$name" "consecutive.$t" "$t" "$series/$name-$t.png"
    done
}
# The Kodak file pushed 4, 5 and 6 EV down; the Nikon bracket's exposures (1/640, 1/160, 1/40 s)
# each pushed 5 EV down.
night A cards "$kodak" -4 0 "$kodak" -5 4 "$kodak" -6 10
night B hall "$bracket/sample2.dng" -5 0 "$bracket/sample1.dng" -5 2 "$bracket/sample3.dng" -5 4
# Exposure series over 4 EV, seconds after the family's photo.
for frame in "A:cards:$kodak:-2:1:ev-2" "A:cards:$kodak:0:2:ev0" "A:cards:$kodak:2:3:ev+2" \
    "B:hall:$bracket/sample2.dng:0:1:1_640" "B:hall:$bracket/sample1.dng:0:2:1_160" \
    "B:hall:$bracket/sample3.dng:0:3:1_40"; do
    IFS=: read -r half name file ev seconds kind <<< "$frame"
    dark "$file" "$name-bracket-$kind" "$ev"
    shot "$half" = "$name" "bracket.$kind" "$seconds" "$series/$name-bracket-$kind.png"
done
shot A stereo aloe stereo.left 0 "$opencv/aloeL.jpg"
shot A stereo aloe stereo.right 0 "$opencv/aloeR.jpg"
shot B stereo books stereo.left 0 "$opencv/left.jpg"
shot B stereo books stereo.right 0 "$opencv/right.jpg"
# A chessboard held in a room, seen by a stereo camera: the board moved is another photo.
for n in 01 03 02 04; do
    [ "$n" = 01 ] || [ "$n" = 03 ] && half=A || half=B
    shot "$half" chess "chess@$n" stereo.left "$((10#$n * 20))" "$opencv/left$n.jpg"
    shot "$half" chess "chess@$n" stereo.right "$((10#$n * 20))" "$opencv/right$n.jpg"
done
shot A sagrada "sagrada@1" handheld.2889 0 "$opencv/resized_IMG_2889.jpg"
shot A sagrada "sagrada@1" handheld.2890 6 "$opencv/resized_IMG_2890.jpg"
shot A sagrada "sagrada@1" handheld.2891 14 "$opencv/resized_IMG_2891.jpg"
shot A sagrada "sagrada@2" reframed 40 "$opencv/resized_IMG_2892.jpg"
shot B leuven leuven handheld.a 0 "$opencv/leuvenA.jpg"
shot B leuven leuven handheld.b 14 "$opencv/leuvenB.jpg"
shot A whale whale consecutive.1 0 "$opencv/rubberwhale1.png"
shot A whale whale consecutive.2 1 "$opencv/rubberwhale2.png"
shot B basketball basketball consecutive.1 0 "$opencv/basketball1.png"
shot B basketball basketball consecutive.2 1 "$opencv/basketball2.png"
video A plaza "$opencv/vtest.avi" 0 3 6
video B tree "$opencv/tree.avi" 0 3 6
# Wide views with structure across them (an open sea's frames are alike however far apart): in
# each half a street, an interior and an even landscape, and more.
panorama A mountain "$pillow/exif-72dpi-int.jpg" 1
panorama A field "$pillow/junk_jpeg_header.jpg" 2
panorama A carrier "$exiv2/Reagan.jpg" 3
panorama A hotel "$opencv/building.jpg" 4
panorama A shop "$exiv2/DSC_3079.jpg" 5
panorama B furnace1 "$exiv2/FurnaceCreekInn.jpg" 6
panorama B hall "$raw/building-orig.png" 7
panorama B room "$exiv2/exiv2-bug922a.jpg" 8
panorama B leuven "$opencv/leuvenA.jpg" 9
panorama B quay "$opencv/river-panorama.jpg" 10 cylinder:200

# 3. The chosen photos, each with its half.
manifest="$scratch/manifest.txt"
cat > "$manifest" <<EOF
A family shop $exiv2/DSC_3079.jpg
B family furnace1 $exiv2/FurnaceCreekInn.jpg
B family furnace2 $exiv2/FurnaceCreekInn2.jpg
A family furnace3 $exiv2/FurnaceCreekInn3.jpg
A family carrier $exiv2/Reagan.jpg
B family bridge $exiv2/exiv2-bug1026.jpg
A family man $exiv2/exiv2-bug1137.jpg
B family pink $exiv2/exiv2-bug1229.jpg
A family drawing $exiv2/exiv2-bug876.jpg
B family snowhouse $exiv2/exiv2-bug884a.jpg
A family crow $exiv2/exiv2-bug884b.jpg
B family darktrees $exiv2/exiv2-bug884c.jpg
A family plant $exiv2/exiv2-bug922.jpg
B family room $exiv2/exiv2-bug922a.jpg
A family dog $exiv2/preview/exiv2-bug443-preview1.jpg
B family couple $exiv2/preview/exiv2-bug444-preview2.jpg
A family tower $exiv2/preview/exiv2-nikon-d70-preview2.jpg
B family plane $pillow/exif_typeerror.jpg
A family mountain $pillow/exif-72dpi-int.jpg
B family frangipani $pillow/flower.jpg
A family heather $pillow/flower2.jpg
B family sign28 $pillow/iptc.jpg
A family dogs3 $pillow/app13-multiple.jpg
B family frozenpond $pillow/frozenpond.mpo
A family sugarshack $pillow/sugarshack.mpo
B family rocks $pillow/fujifilm.mpo
B family sea $pillow/icc_profile_big.jpg
A family coins $pillow/xmp_test.jpg
A family field $pillow/junk_jpeg_header.jpg
B family rose $turbo/testorig.jpg
A family cards $raw/cards-orig.png
A rendition cards raw-autowb $raw/cards-raw-autowb.png
A rendition cards raw-nobright $raw/cards-raw-nobright.png
A rendition cards raw-srgb $raw/cards-raw-srgb.png
A rendition cards hdr-fused $raw/cards-hdr.png
B family hall $raw/building-orig.png
B rendition hall raw-autowb $raw/building-raw-autowb.png
B rendition hall raw-nobright $raw/building-raw-nobright.png
B rendition hall raw-srgb $raw/building-raw-srgb.png
B rendition hall preview $raw/building-preview.jpg
B rendition hall hdr-fused $raw/building-hdr.png
A single building $exiv2/preview/exiv2-bug447-preview1.jpg
B single sickgirl $exiv2/preview/exiv2-canon-eos-20d-preview1.jpg
A single subway $exiv2/preview/exiv2-canon-eos-300d-preview1.jpg
B single catstreet $exiv2/preview/exiv2-canon-eos-d30-preview1.jpg
A single pool $exiv2/preview/exiv2-canon-powershot-a520-preview1.jpg
B single baby1 $exiv2/preview/exiv2-canon-powershot-s40-preview1.jpg
A single dinner $exiv2/preview/exiv2-fujifilm-finepix-s2pro-preview1.jpg
B single cannon $exiv2/preview/exiv2-nikon-e950-preview1.jpg
A single fisheye $exiv2/preview/exiv2-nikon-e990-preview1.jpg
B single chart $exiv2/preview/exiv2-olympus-c8080wz-preview1.jpg
A single harbour $exiv2/preview/exiv2-panasonic-dmc-fz5-preview1.jpg
B single nightcity $exiv2/preview/exiv2-sigma-d10-preview1.jpg
A single baby2 $exiv2/preview/exiv2-sony-dsc-w7-preview1.jpg
B single glider $exiv2/preview/glider-preview1.jpg
A single streetcar $exiv2/preview/imagemagick-preview1.jpg
B single river $exiv2/preview/smiley2-preview1.jpg
EOF
cat "$scratch/series.txt" >> "$manifest"

for half in A B; do
    awk -v half="$half" '$1 == half { $1 = ""; print substr($0, 2) }' "$manifest" > "$scratch/manifest-$half.txt"
    rm -rf "$scratch/set-$half"
    "$build/tests/data-tools/calibration_set" "$scratch/manifest-$half.txt" "$scratch/set-$half"
done

# 4. The bench photos.
mkdir -p "$scratch/bench24"
for i in $(seq -w 1 200); do
    [ -f "$scratch/bench24/d5300-$i.jpg" ] || cp "$exiv2/exiv2-bug922a.jpg" "$scratch/bench24/d5300-$i.jpg"
done

# 5. The figures.
for half in A B; do
    echo "== half $half"
    "$build/tests/data-tools/calibrate_similarity" "$scratch/set-$half"
done
