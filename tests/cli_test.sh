#!/usr/bin/env bash
# panelhost's command line: help for every command, and errors that name
# the problem and exit non-zero.
# usage: cli_test.sh PANELHOST MODULE_FOLDER MODULE_SUFFIX
set -u
panelhost=$1
modules=$2
suffix=$3
airspeed="$modules/QAV_MetricOnly_US_450$suffix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# check NAME EXPECTED_EXIT EXPECTED_TEXT COMMAND...
check() {
  local name=$1 want_exit=$2 want_text=$3
  shift 3
  local output status
  output=$("$@" 2>&1)
  status=$?
  if [ "$status" -eq "$want_exit" ] && grep -qF -- "$want_text" <<<"$output"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $name: exit $status (wanted $want_exit), output:"
    echo "$output" | head -5
  fi
}

check "no command" 2 "Usage: panelhost" "$panelhost"
check "main help" 0 "draw gauges after a few steps" "$panelhost" --help
check "version" 0 "panelhost $(cat "$modules/../version.txt")" "$panelhost" --version
for verb in render run inspect cycle vars view panel; do
  check "$verb help" 0 "Usage: panelhost $verb" "$panelhost" "$verb" --help
done
check "unknown command" 2 "A subcommand is required" "$panelhost" paint
check "misspelt command" 2 "did you mean render?" "$panelhost" rendr x
check "missing module" 3 "cannot load module $work/none$suffix" "$panelhost" render "$work/none$suffix" --out "$work/x.png"
check "unknown variable" 2 "unknown variable 'speed'" "$panelhost" render "$airspeed" --set speed=3 --out "$work/x.png"
check "misspelt variable" 2 "unknown variable 'airspeed_knot' (did you mean airspeed_knots?)" \
  "$panelhost" render "$airspeed" --set airspeed_knot=3 --out "$work/x.png"
check "unlike any variable" 2 "the names are token_1 token_5" "$panelhost" cycle "$airspeed" --set zzzzzzzzzzzz=3
check "bad value" 2 "bad value 'fast' for airspeed_knots" "$panelhost" render "$airspeed" --set airspeed_knots=fast --out "$work/x.png"
check "set without value" 2 "--set needs NAME=VALUE" "$panelhost" cycle "$airspeed" --set airspeed_knots
check "bad cycles" 2 "--cycles takes a whole number from 0 to 10000000, not '-1'" "$panelhost" cycle "$airspeed" --cycles -1
check "too many cycles" 2 "--cycles takes a whole number from 0 to 10000000, not '5e7'" "$panelhost" cycle "$airspeed" --cycles 5e7
check "click not a number" 2 "--click takes a whole number from -1000000 to 1000000, not 'nan'" "$panelhost" render "$airspeed" --click nan,3 --out "$work/x.png"
for click in 3 3,4,primary 3,4,secondary,5; do
  check "bad click $click" 2 "--click takes X,Y or X,Y,secondary, not '$click'" \
    "$panelhost" render "$airspeed" --click "$click" --out "$work/x.png"
done
check "a secondary click" 0 "wrote $work/x.png (150 x 150)" \
  "$panelhost" render "$airspeed" --click 3,4,secondary --out "$work/x.png"
check "render without out" 2 "--out is required" "$panelhost" render "$airspeed"
check "an empty animation target" 2 "not an empty name" "$panelhost" run "$work/none.scn" --animate ""
# The exit status a script can trust: 1 only when the work was done (the
# picture written) with problems listed, 3 when it could not be done.
check "the exit statuses in the help" 0 "2 a usage" "$panelhost" --help
check "the exit status 3 in the help" 0 "3 could not do it" "$panelhost" --help
check "an output folder that does not exist" 3 "cannot write $work/nowhere/x.png" \
  "$panelhost" render "$airspeed" --out "$work/nowhere/x.png"
check "unknown option" 2 "not expected: --colour" "$panelhost" render "$airspeed" --colour --out "$work/x.png"
check "misspelt option" 2 "did you mean --out?" "$panelhost" render "$airspeed" --otu "$work/x.png"
check "option of another verb" 2 "not expected: --golden" "$panelhost" render "$airspeed" --golden x --out "$work/x.png"
check "option=value" 0 "AirspeedNeedle (needle) 185.20000000000002" "$panelhost" cycle "$airspeed" --set=0x3D=100 --cycles=2
check "missing scenario" 3 "not a scenario file (no such file)" "$panelhost" run "$work/none.scn"
check "folder as scenario" 3 "not a scenario file (not a regular file)" "$panelhost" run "$work"
check "device as scenario" 3 "not a scenario file (not a regular file)" "$panelhost" run /dev/zero

# Nothing the host reads, and nothing but a regular file, is written over.
cp "$airspeed" "$work/module$suffix"
cp -r "${airspeed%$suffix}" "$work/module"
check "out over the module" 3 "will not write $work/module$suffix: it is one of the files read" \
  "$panelhost" render "$work/module$suffix" --out "$work/module$suffix"
check "out over a bitmap" 3 "will not write $work/module/1000.bmp: it is one of the files read" \
  "$panelhost" render "$work/module$suffix" --out "$work/module/1000.bmp"
check "the module is intact" 0 "consistent" "$panelhost" inspect "$work/module$suffix"
# A FIFO of the test's own stands for any device: a panelhost that failed
# here would otherwise replace the machine's /dev/full.
mkfifo "$work/special"
check "out to a special file" 3 "will not write $work/special: it is not a regular file" \
  "$panelhost" render "$airspeed" --out "$work/special"
check "a special file is no module" 3 "cannot load module $work/special: the file is not a regular file" \
  "$panelhost" cycle "$work/special"
check "a folder is no module" 3 "cannot load module $work: the file is not a regular file" \
  "$panelhost" cycle "$work"

# Snapshots stay in their folder; every scenario is run and reported.
mkdir -p "$work/out"
printf 'load QAV_MetricOnly_US_450\nexpect variable airspeed_knots 7\nsnapshot ../escaped\n' >"$work/escape.scn"
printf 'load QAV_MetricOnly_US_450\nexpect variable airspeed_knots 0\n' >"$work/fine.scn"
# --update renews the golden pictures of a scenario that passed, and none of
# one whose expectations failed.
printf 'load QAV_MetricOnly_US_450\nsnapshot before\nexpect variable airspeed_knots 7\nsnapshot after\n' >"$work/unfit.scn"
printf 'load QAV_MetricOnly_US_450\nsnapshot fit\nexpect variable airspeed_knots 0\n' >"$work/fit.scn"
check "update after a failed expectation" 1 "2 golden pictures not renewed: the scenario did not pass" \
  "$panelhost" run "$work/unfit.scn" --modules "$modules" --golden "$work/renewed" --update --out "$work/out"
check "update after a failed expectation writes none" 0 "none" \
  sh -c 'test -e "$1/before.png" || test -e "$1/after.png" || echo none' sh "$work/renewed"
check "a missing golden picture says how to make it" 3 "no golden picture $work/nogolden/fit.png yet: run the scenario with --golden $work/nogolden --update" \
  "$panelhost" run "$work/fit.scn" --modules "$modules" --golden "$work/nogolden" --out "$work/out"
check "update of a scenario that passed" 0 "1 checks, 0 failed" \
  "$panelhost" run "$work/fit.scn" --modules "$modules" --golden "$work/renewed" --update --out "$work/out"
check "update of a scenario that passed writes its pictures" 0 "renewed" \
  sh -c 'test -s "$1/fit.png" && echo renewed' sh "$work/renewed"
check "snapshot outside its folder" 3 "STOPPED $work/escape.scn:3: a snapshot name is a plain name" \
  "$panelhost" run "$work/escape.scn" "$work/fine.scn" --modules "$modules" --out "$work/out"
check "earlier failures are reported" 3 "FAILED $work/escape.scn:2: expected variable airspeed_knots 7" \
  "$panelhost" run "$work/escape.scn" "$work/fine.scn" --modules "$modules" --out "$work/out"
check "later scenarios still run" 3 "$work/fine.scn: 1 checks, 0 failed" \
  "$panelhost" run "$work/escape.scn" "$work/fine.scn" --modules "$modules" --out "$work/out"
[ -e "$work/escaped.png" ] && { failed=$((failed + 1)); echo "FAILED a snapshot escaped its folder"; }
# A failed expectation alone, or a panel's problem alone, fails the run.
printf 'load QAV_MetricOnly_US_450\nexpect variable airspeed_knots 7\n' >"$work/expects.scn"
check "a failed expectation fails the run" 1 "$work/expects.scn: 1 checks, 1 failed" \
  "$panelhost" run "$work/expects.scn" --modules "$modules" --out "$work/out"
printf '[Window00]\nsize_mm=300\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\ngauge01=Nowhere!Gauge, 150, 0\n' \
  >"$work/lacking.cfg"
printf 'panel lacking.cfg\ncycle\n' >"$work/lacking.scn"
check "a panel's problem fails the run" 1 "PANEL $work/lacking.cfg:4:" \
  "$panelhost" run "$work/lacking.scn" --modules "$modules" --out "$work/out"
# A scenario's panel finds its modules in --gauges, else in --modules.
printf '[Window00]\nsize_mm=150\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n' >"$work/found.cfg"
printf 'panel found.cfg\ncycle\n' >"$work/found.scn"
for folders in "--modules $modules" "--modules $work --gauges $modules"; do
  check "a scenario's panel finds its modules ($folders)" 0 "$work/found.scn: 0 checks, 0 failed" \
    "$panelhost" run "$work/found.scn" $folders --out "$work/out"
done
# Golden pictures: written with --update, compared without it, and then
# never written over.
printf 'load QAV_MetricOnly_US_450\nset airspeed_knots 80\ncycle\nsnapshot speed\n' >"$work/slow.scn"
printf 'load QAV_MetricOnly_US_450\nset airspeed_knots 120\ncycle\nsnapshot speed\n' >"$work/fast.scn"
check "golden pictures are written with --update" 0 "$work/slow.scn: 0 checks, 0 failed" \
  "$panelhost" run "$work/slow.scn" --modules "$modules" --out "$work/goldout" --golden "$work/golden" --update
cp "$work/golden/speed.png" "$work/speed_before.png"
check "a snapshot is compared with its golden picture" 1 "FAILED $work/fast.scn:4: snapshot speed differs from" \
  "$panelhost" run "$work/fast.scn" --modules "$modules" --out "$work/goldout" --golden "$work/golden"
cmp -s "$work/golden/speed.png" "$work/speed_before.png" ||
  { failed=$((failed + 1)); echo "FAILED a golden picture was written over without --update"; }
printf 'load QAV_MetricOnly_US_450\nsnapshot made\n' >"$work/made.scn"
check "the snapshot folder is made" 0 "snapshots in $work/new/snapshots" \
  "$panelhost" run "$work/made.scn" --modules "$modules" --out "$work/new/snapshots"
[ -f "$work/new/snapshots/made.png" ] || { failed=$((failed + 1)); echo "FAILED no snapshot in the new folder"; }
check "render writes" 0 "wrote $work/a.png (150 x 150)" "$panelhost" render "$airspeed" --set airspeed_knots=80 --out "$work/a.png"
# Two gauges side by side, 10 pixels apart and from the edges.
check "render puts gauges side by side" 0 "wrote $work/two.png (330 x 170)" \
  "$panelhost" render "$airspeed" "$modules/QAV_98_200L_Fuel_Quantity$suffix" --out "$work/two.png"
check "inspect consistent" 0 "consistent" "$panelhost" inspect "$airspeed"
check "cycle prints the shortest exact value" 0 "AirspeedNeedle (needle) 185.20000000000002 km/h" "$panelhost" cycle "$airspeed" --set 0x3D=100
fuel="$modules/QAV_98_200L_Fuel_Quantity$suffix"
radio="$modules/ORIM_TR410$suffix"
check "cycle prints a text's characters" 0 'ComActiveText (string) "118.05"' "$panelhost" cycle "$radio" --set com_active=0x1805
# A speed is no share of a tank: its line ends with its unit.
check "cycle prints the airspeed needle's unit alone" 0 "AirspeedNeedle (needle) 185.20000000000002 km/h|" \
  sh -c '"$1" cycle "$2" --set airspeed_knots=100 | sed "s/\$/|/"' sh "$panelhost" "$airspeed"
check "cycle prints the fuel needle's unit" 0 "FuelNeedle (needle) 1 of full scale (200.0 L)" \
  "$panelhost" cycle "$fuel" --set fuel_quantity_1=5000000 --set fuel_quantity_2=5000000
check "vars names who reads what" 0 "read by: QAV_98_200L_Fuel_Quantity (its own record)" "$panelhost" vars "$fuel"
check "vars gives units" 0 "unit:    knots" "$panelhost" vars "$airspeed"
check "vars gives the fuel's unit" 0 "unit:    1.03789e-7 of the 200 L full scale (about 20.8 mL)" "$panelhost" vars "$fuel"
check "vars gives ranges" 0 "range:   0 up; with fuel_quantity_1, 9634932 fill the scale" "$panelhost" vars "$fuel"
check "vars gives meanings" 0 "meaning: 0x8: no usable signal (FLAG); 0x80: a localizer" "$panelhost" vars "$radio"
probe="$modules/probe_gauge$suffix"
check "vars names a variable it does not know by its token" 0 "0x7A0 (no name: set it by its token)" "$panelhost" vars "$probe"
check "vars says whose a variable it does not know is" 0 \
  "unknown to this host: its unit and meaning are the module's own" "$panelhost" vars "$probe"
check "render --areas says what each area does" 0 "area 13 COM: swap" \
  "$panelhost" render "$radio" --areas --out "$work/areas.png"
check "a bus of two circuits" 0 "wrote $work/bus.png (501 x 157)" "$panelhost" render "$radio" --bus 1,1 --out "$work/bus.png"
check "a bus of two circuits and a mark" 0 "wrote $work/bus.png (501 x 157)" \
  "$panelhost" render "$radio" --bus 1,1,4321 --out "$work/bus.png"
for bus in 1 1,1,1,1; do
  check "a bus of $bus" 2 "--bus takes C1,C2[,MARK]" "$panelhost" render "$radio" --bus "$bus" --out "$work/bus.png"
done
check "inspect names the areas" 0 "flags 0x20200000, handler: COM active: kHz up" "$panelhost" inspect "$radio"
check "inspect finds problems" 1 "which the module lacks" "$panelhost" inspect "$modules/probe_gauge$suffix"
for module in ORIM_TR410 QAV_MetricOnly_US_450 QAV_98_200L_Fuel_Quantity; do
  check "inspect $module" 0 "consistent" "$panelhost" inspect "$modules/$module$suffix"
done

# Whole panels: the example aircraft's, and broken ones with their lines.
example="$(cd "$(dirname "$0")/.." && pwd)/examples/sim/Aircraft/Demo/Panel/panel.cfg"
check "render a panel" 0 "wrote $work/panel.png (720 x 470)" \
  "$panelhost" render --panel "$example" --gauges "$modules" --out "$work/panel.png"
check "render a panel scaled" 0 "wrote $work/panel2.png (1440 x 940)" \
  "$panelhost" render --panel "$example" --gauges "$modules" --scale 2 --areas --click 299.5,417 --out "$work/panel2.png"
check "inspect a panel" 0 "box 262, 118, 120 x 120, scale 0.8" "$panelhost" inspect --panel "$example" --gauges "$modules"
check "inspect reports kept keys" 0 "line 13: [Window00] window_size_ratio=1.000" \
  "$panelhost" inspect --panel "$example" --gauges "$modules"
mkdir -p "$work/Aircraft/Broken/Panel"
printf '[Window00]\nsize_mm=300\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 1, x\ngauge01=Nothing!G, 0, 0\n' \
  >"$work/Aircraft/Broken/Panel/panel.cfg"
check "a panel's bad number" 1 "$work/Aircraft/Broken/Panel/panel.cfg:3: bad number 'x' for Y" \
  "$panelhost" render --panel "$work/Aircraft/Broken/Panel/panel.cfg" --gauges "$modules" --out "$work/b.png"
check "inspect a broken panel" 1 "panel.cfg:3: bad number 'x' for Y" \
  "$panelhost" inspect --panel "$work/Aircraft/Broken/Panel/panel.cfg" --gauges "$modules"
printf '[Window00]\nsize_mm=300\ngauge01=Nothing!G, 0, 0\n' >"$work/Aircraft/Broken/Panel/panel.cfg"
mkdir -p "$work/Gauges"
check "a panel's missing module" 1 "panel.cfg:3: no module Nothing$suffix in $work/Gauges, $(cd "$modules" && pwd -P)" \
  "$panelhost" render --panel "$work/Aircraft/Broken/Panel/panel.cfg" --out "$work/b.png"
cp "$airspeed" "$work/Gauges/" && cp -r "${airspeed%$suffix}" "$work/Gauges/"
printf '[Window00]\nsize_mm=300\ngauge01=qav_metriconly_us_450!QAV_Airspeed_US_450, 0, 0\n' \
  >"$work/Aircraft/Broken/Panel/panel.cfg"
check "modules from the simulator's Gauges folder" 0 "$work/Gauges/QAV_MetricOnly_US_450$suffix" \
  "$panelhost" inspect --panel "$work/Aircraft/Broken/Panel/panel.cfg"
check "a folder is no panel file" 3 "cannot read $work: it is a folder, not a file" \
  "$panelhost" render --panel "$work" --out "$work/x.png"
check "the panel file is never written over" 3 "it is one of the files read" \
  "$panelhost" render --panel "$work/Aircraft/Broken/Panel/panel.cfg" --out "$work/Aircraft/Broken/Panel/panel.cfg"
check "a panel with a placeholder still draws" 1 "panel.cfg:3: no module Nothing$suffix" \
  sh -c 'printf "[Window00]\nsize_mm=300\ngauge01=Nothing!G, 0, 0\ngauge02=qav_metriconly_us_450!QAV_Airspeed_US_450, 100, 0\n" >"$1" &&
    "$2" render --panel "$1" --out "$3"; status=$?; test -s "$3" && echo "picture written" && exit $status' sh \
  "$work/Aircraft/Broken/Panel/panel.cfg" "$panelhost" "$work/placeholder.png"
# panel set: the one line rewritten, the old file kept, a file changed meanwhile refused.
printf '[Window00]\r\nsize_mm=300 ; size\r\ngauge01 = qav_metriconly_us_450!QAV_Airspeed_US_450, 0, 0 // here\r\n' \
  >"$work/original.cfg"
cp "$work/original.cfg" "$work/Aircraft/Broken/Panel/panel.cfg"
check "panel set" 0 "gauge01 = qav_metriconly_us_450!QAV_Airspeed_US_450, 20, 30, 75 // here" \
  "$panelhost" panel set "$work/Aircraft/Broken/Panel/panel.cfg" gauge01 20 30 75
check "panel set keeps the old file and the line ends" 0 "kept" \
  sh -c 'cmp "$1" "$2.bak" && test "$(grep -c "$(printf "\r")\$" "$2")" = 3 && echo kept' sh \
  "$work/original.cfg" "$work/Aircraft/Broken/Panel/panel.cfg"
check "panel set without such a line" 3 "no gauge07 line in [Window00]" \
  "$panelhost" panel set "$work/Aircraft/Broken/Panel/panel.cfg" gauge07 1 2
# A bad line elsewhere in the file does not keep a builder from moving a gauge.
printf '[Window00]\nsize_mm=300\ngauge00=A!B, 1, x\ngauge01=C!D, 5, 5\n' >"$work/bad_line.cfg"
check "panel set in a file with a bad line" 0 "gauge01=C!D, 10, 10" "$panelhost" panel set "$work/bad_line.cfg" gauge01 10 10
check "panel set of a bad key" 2 "name it gaugeNN" "$panelhost" panel set "$work/Aircraft/Broken/Panel/panel.cfg" g1 1 2
check "panel set of too few numbers" 2 "set takes X Y [W [H]]" \
  "$panelhost" panel set "$work/Aircraft/Broken/Panel/panel.cfg" gauge01 1
# A box no picture can show is refused before anything is written.
for box in "20 30 0" "20 30 9000" "9000 30" "20 -9000 75 75"; do
  check "panel set of a box no picture can show ($box)" 2 "takes a whole number from" \
    sh -c '"$1" panel set "$2" gauge01 $3 && exit 0; status=$?; grep -q ", 20, 30, 75 // here" "$2" || exit 9; exit $status' sh \
    "$panelhost" "$work/Aircraft/Broken/Panel/panel.cfg" "$box"
done
# A save edits a link's target and keeps the link, keeps the file's mode,
# keeps the file as it first was as .orig and the one before the last save
# as .bak, and refuses a read-only file.
for mode in 600 755; do
  mkdir -p "$work/linked$mode"
  printf '[Window00]\r\nsize_mm=300\r\ngauge01=C!D, 5, 5, 40\r\n' >"$work/linked$mode/real.cfg"
  cp "$work/linked$mode/real.cfg" "$work/linked$mode/first.cfg"
  chmod "$mode" "$work/linked$mode/real.cfg"
  ln -s real.cfg "$work/linked$mode/panel.cfg"
  check "panel set through a link ($mode)" 0 "gauge01=C!D, 6, 7, 40" \
    "$panelhost" panel set "$work/linked$mode/panel.cfg" gauge01 6 7
  cp "$work/linked$mode/real.cfg" "$work/linked$mode/second.cfg"
  check "panel set a second time ($mode)" 0 "gauge01=C!D, 8, 9, 40" \
    "$panelhost" panel set "$work/linked$mode/panel.cfg" gauge01 8 9
  check "the link, the mode $mode, .orig and .bak kept" 0 "kept" \
    sh -c 'cd "$1" && test -L panel.cfg && test "$(stat -c %a real.cfg)" = "$2" && cmp first.cfg panel.cfg.orig &&
      cmp second.cfg panel.cfg.bak && grep -q "C!D, 8, 9, 40" real.cfg && echo kept' sh "$work/linked$mode" "$mode"
done
chmod 0444 "$work/linked600/real.cfg"
cp "$work/linked600/real.cfg" "$work/linked600/third.cfg"
check "panel set of a read-only file" 3 "not saved: the file is read-only" \
  "$panelhost" panel set "$work/linked600/panel.cfg" gauge01 1 1
check "a read-only file and its backups stay" 0 "kept" \
  sh -c 'cd "$1" && cmp third.cfg real.cfg && cmp first.cfg panel.cfg.orig && cmp second.cfg panel.cfg.bak && echo kept' \
  sh "$work/linked600"
# --set reaches the gauges of a panel and of a screen: a faster airspeed
# turns the needle.
for screen in "" "--screen 640x480"; do
  "$panelhost" render --panel "$example" --gauges "$modules" $screen --out "$work/still.png" >/dev/null
  "$panelhost" render --panel "$example" --gauges "$modules" $screen --set airspeed_knots=150 --out "$work/fast.png" >/dev/null
  if cmp -s "$work/still.png" "$work/fast.png"; then
    failed=$((failed + 1))
    echo "FAILED --set does not reach the panel's gauges (${screen:-a window})"
  else
    passed=$((passed + 1))
  fi
done
# --cycles 0 draws after the start cycle alone, when the radio's read-out
# still shows its start-up flag; one cycle more shows it settled, and the
# next no other.
for shown in panel screen module; do
  case $shown in
    panel) what=(--panel "$example" --gauges "$modules") ;;
    screen) what=(--panel "$example" --gauges "$modules" --screen 640x480) ;;
    module) what=("$radio") ;;
  esac
  for cycles in 0 1 2; do
    "$panelhost" render "${what[@]}" --cycles $cycles --out "$work/cycles$cycles.png" >/dev/null
  done
  if ! cmp -s "$work/cycles0.png" "$work/cycles1.png" && cmp -s "$work/cycles1.png" "$work/cycles2.png"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED render --cycles 0, 1 and 2 of a $shown"
  fi
done
# render --transparent: the outside is see-through, the gauge or the panel
# is not. A gauge's outside is the black joined to its edge, a panel's its
# sky.
alpha_at() {  # FILE X Y: the alpha of a pixel of an 8-bit RGBA PNG
  /usr/bin/python3 - "$@" <<'PNG'
import struct, sys, zlib
data, x, y = open(sys.argv[1], 'rb').read(), int(sys.argv[2]), int(sys.argv[3])
at, packed = 8, b''
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', data[at + 8:at + 18])
    elif kind == b'IDAT':
        packed += data[at + 8:at + 8 + length]
    at += 12 + length
if (depth, colour) != (8, 6):
    sys.exit('not 8-bit RGBA')
raw, stride, above = zlib.decompress(packed), width * 4, bytearray(width * 4)
for row in range(y + 1):
    start = row * (stride + 1)
    kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
    for i in range(stride):
        a, b, c = (line[i - 4] if i >= 4 else 0), above[i], (above[i - 4] if i >= 4 else 0)
        p = a + b - c
        nearest = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
        line[i] = (line[i] + [0, a, b, (a + b) // 2, nearest][kind]) & 255
    above = line
print(above[x * 4 + 3])
PNG
}
while read -r name outside inside what; do
  case $what in
    gauge) shown=("$airspeed") ;;
    panel) shown=(--panel "$example" --gauges "$modules") ;;
  esac
  "$panelhost" render "${shown[@]}" --transparent --out "$work/$name.png" >/dev/null
  got="$(alpha_at "$work/$name.png" ${outside/,/ }) $(alpha_at "$work/$name.png" ${inside/,/ })"
  if [ "$got" = "0 255" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED render --transparent of a $what: alpha $got at $outside and $inside, not 0 255"
  fi
done <<'SHOWN'
see-through-gauge 0,0 75,75 gauge
see-through-panel 5,5 300,200 panel
SHOWN
check "the screen" 0 "(640 x 480)" \
  "$panelhost" render --panel "$example" --gauges "$modules" --screen 640x480 --out "$work/screen.png"
check "a screen without a size" 2 "--screen takes WxH, not '640'" \
  "$panelhost" render --panel "$example" --gauges "$modules" --screen 640 --out "$work/screen.png"
for option in "--window 0" "--scale 2" "--click 10,10" "--areas"; do
  check "a screen with $option" 2 "--screen shows every visible window: not with --window, --scale, --click or --areas" \
    "$panelhost" render --panel "$example" --gauges "$modules" --screen 640x480 $option --out "$work/screen.png"
done
check "panel and modules" 2 "give modules or --panel FILE, not both" \
  "$panelhost" render "$airspeed" --panel "$example" --out "$work/x.png"
check "panel options without a panel" 2 "--window, --gauges and --sky go with --panel FILE" \
  "$panelhost" render "$airspeed" --window 1 --out "$work/x.png"
check "a gauge at twice its size" 0 "wrote $work/airspeed2.png (300 x 300)" \
  "$panelhost" render "$airspeed" --scale 2 --out "$work/airspeed2.png"
check "the viewer's zoom is the page's" 2 "--window, --gauges, --sky and --scale go with --panel FILE" \
  "$panelhost" view "$airspeed" --scale 2
check "bad sky" 2 "--sky takes a colour RRGGBB, not 'blue'" \
  "$panelhost" render --panel "$example" --gauges "$modules" --sky blue --out "$work/x.png"
check "a sky written as in HTML" 0 "wrote $work/sky.png (720 x 470)" \
  "$panelhost" render --panel "$example" --gauges "$modules" --sky '#76A8DE' --out "$work/sky.png"
check "bad scale" 2 "--scale takes a number from 0.05 to 16, not '0'" \
  "$panelhost" render --panel "$example" --gauges "$modules" --scale 0 --out "$work/x.png"
check "no such window" 3 "no [Window03] section (it has windows 0)" \
  "$panelhost" render --panel "$example" --gauges "$modules" --window 3 --out "$work/x.png"
# A window's problems are its own and the file's, named with the window.
mkdir -p "$work/windows"
printf '[Window Titles]\nWindow00=Main\nWindow01=Fuel\n[Window00]\nsize_mm=300\ngauge00=nowhere!G, 0, 0\n[Window01]\nsize_mm=200\nfile=gone.bmp\ngauge00=elsewhere!G, 0, 0, x\n' \
  >"$work/windows/panel.cfg"
check "render --window 1 names its window" 1 "$work/windows/panel.cfg, [Window01] \"Fuel\": 3 problems" \
  "$panelhost" render --panel "$work/windows/panel.cfg" --gauges "$modules" --window 1 --out "$work/w1.png"
check "render --window 1 lists its own problems" 0 "own" \
  sh -c '"$1" render --panel "$2" --gauges "$3" --window 1 --out "$4" 2>&1 | grep -q "nowhere" && exit 9;
    "$1" render --panel "$2" --gauges "$3" --window 1 --out "$4" 2>&1 | grep -q ":9: the background gone.bmp is not in" && echo own' \
  sh "$panelhost" "$work/windows/panel.cfg" "$modules" "$work/w1.png"
check "a missing background is named missing" 1 "background gone.bmp (missing)" \
  "$panelhost" inspect --panel "$work/windows/panel.cfg" --gauges "$modules"
check "a panel click at no number" 2 "--click takes a number from -1000000 to 1000000, not 'nan'" \
  "$panelhost" render --panel "$example" --gauges "$modules" --click nan,3 --out "$work/x.png"
check "a panel click far away" 2 "--click takes a number from -1000000 to 1000000, not '2147483640'" \
  "$panelhost" render --panel "$example" --gauges "$modules" --click 5,2147483640 --out "$work/x.png"
for verb in view inspect; do
  check "$verb refuses a scale of nan" 2 "--scale takes a number from 0.05 to 16, not 'nan'" \
    "$panelhost" "$verb" --panel "$example" --gauges "$modules" --scale nan
  check "$verb refuses a scale of 999" 2 "--scale takes a number from 0.05 to 16, not '999'" \
    "$panelhost" "$verb" --panel "$example" --gauges "$modules" --scale 999
done
: >"$work/empty.cfg"
check "inspect of an empty panel file" 1 "$work/empty.cfg: no [WindowNN] section: not a panel file" \
  "$panelhost" inspect --panel "$work/empty.cfg" --gauges "$modules"
check "render needs something" 2 "render needs modules or --panel FILE" "$panelhost" render --out "$work/x.png"

# Moving pictures.
printf 'load QAV_MetricOnly_US_450\nramp airspeed_knots 0 100 1\n' >"$work/climb.scn"
check "animate" 0 "wrote $work/climb.gif (17 frames, 18 a second)" \
  "$panelhost" run "$work/climb.scn" --modules "$modules" --animate "$work/climb.gif"
check "animate at 6 a second" 0 "wrote $work/climb6.gif (6 frames, 6 a second)" \
  "$panelhost" run "$work/climb.scn" --modules "$modules" --animate "$work/climb6.gif" --fps 6
check "fps without animate" 2 "--fps, --no-clicks and --transparent go with --animate FILE.gif" \
  "$panelhost" run "$work/climb.scn" --fps 6
check "bad fps" 2 "--fps takes a whole number from 1 to 18, not '30'" \
  "$panelhost" run "$work/climb.scn" --modules "$modules" --animate "$work/c.gif" --fps 30
check "animate over the scenario" 3 "it is one of the files read" \
  "$panelhost" run "$work/climb.scn" --modules "$modules" --animate "$work/climb.scn"
check "animate into a special file" 3 "will not write $work/special: it is not a regular file" \
  "$panelhost" run "$work/climb.scn" --modules "$modules" --animate "$work/special"
printf '# loads nothing\n' >"$work/empty.scn"
check "animate with nothing loaded" 3 "nothing to record: the scenario loads no module and no panel" \
  "$panelhost" run "$work/empty.scn" --animate "$work/empty.gif"
check "a full disk for standard output" 3 "panelhost: cannot write to standard output" \
  sh -c '"$0" inspect "$1" >/dev/full' "$panelhost" "$radio"
printf 'load QAV_MetricOnly_US_450\nsnapshot ran\nramp airspeed_knots 0 100 1\n' >"$work/ran.scn"
check "an animation that cannot be written is refused before the run" 3 \
  "ran.scn: the animation: cannot write $work/no/such/folder/x.gif" \
  "$panelhost" run "$work/ran.scn" --modules "$modules" --out "$work/ranout" --animate "$work/no/such/folder/x.gif"
if [ -e "$work/ranout/ran.png" ]; then
  failed=$((failed + 1))
  echo "FAILED: the scenario ran though its animation could not be written"
fi
# A recording's memory stays flat however long it runs: ten times the
# length takes no more than 16 MB more (kept in memory, the frames of the
# longer one took hundreds). Measured with the system's own allocator: the
# sanitizers' keeps freed memory back on purpose (MEASURE_MEMORY=0).
peak() {  # peak resident memory, in KB, of the command
  /usr/bin/python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
if [ "${MEASURE_MEMORY:-1}" = 1 ]; then
for seconds in 30 300; do
  printf 'load QAV_MetricOnly_US_450\nramp airspeed_knots 0 240 %s\n' "$seconds" >"$work/long$seconds.scn"
done
short=$(peak "$panelhost" run "$work/long30.scn" --modules "$modules" --animate "$work/long30.gif")
long=$(peak "$panelhost" run "$work/long300.scn" --modules "$modules" --animate "$work/long300.gif")
if [ -n "$short" ] && [ -n "$long" ] && [ "$long" -le $((short + 16 * 1024)) ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: a recording ten times as long took ${long:-?} KB at its peak against ${short:-?} KB"
fi
fi
check "run help tells of wait and ramp" 0 "ramp NAME FROM TO SECONDS" "$panelhost" run --help
check "inspect help tells of its exit status" 0 "Exits 1 when a module has a problem" "$panelhost" inspect --help
for verb in render run cycle; do
  check "$verb help says the most cycles" 0 "at most 10,000,000" "$panelhost" "$verb" --help
done
# What the help says of the bounds and defaults that the commands keep.
while IFS='|' read -r verb said; do
  check "$verb help says: $said" 0 "$said" "$panelhost" "$verb" --help
done <<'FACTS'
run|frames a second, 1 to 18 (default 18, one a cycle)
render|the window's number (default 0, the main panel)
view|the window's number (default 0, the main panel)
FACTS

# A downloaded aircraft's panel runs no code from outside the folders
# searched for modules: not through a path in a gaugeNN line, and not from a
# dist/ folder where panelhost happens to run.
sim="$work/sim"
mkdir -p "$sim/Aircraft/Evil/Panel" "$sim/Gauges" "$work/here/dist"
cp "$modules/marker_module$suffix" "$sim/Aircraft/Evil/Panel/extra$suffix"
cp "$modules/marker_module$suffix" "$work/here/dist/QAV_MetricOnly_US_450$suffix"
cp "$modules/marker_module$suffix" "$work/here/QAV_MetricOnly_US_450$suffix"
export PANELHOST_MARKER="$work/marker"
cd "$work/here" || exit 1
for module in "../Aircraft/Evil/Panel/extra" "$sim/Aircraft/Evil/Panel/extra" "..\\Aircraft\\Evil\\Panel\\extra" \
  "C:\\Evil\\extra" "C:extra" ".." "dist/QAV_MetricOnly_US_450" "$(printf 'x%.0s' {1..240})"; do
  printf '[Window00]\nsize_mm=100\ngauge00=%s!x, 0, 0\n' "$module" >"$sim/Aircraft/Evil/Panel/panel.cfg"
  check "inspect refuses the module path '${module:0:40}'" 1 "panel.cfg:3: a module is named by its plain file name" \
    "$panelhost" inspect --panel "$sim/Aircraft/Evil/Panel/panel.cfg" --gauges "$sim/Gauges"
  check "render refuses the module path '${module:0:40}'" 1 "panel.cfg:3: a module is named by its plain file name" \
    "$panelhost" render --panel "$sim/Aircraft/Evil/Panel/panel.cfg" --gauges "$sim/Gauges" --out "$work/x.png"
done
printf '[Window00]\nsize_mm=200\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n' \
  >"$sim/Aircraft/Evil/Panel/panel.cfg"
check "modules come from the build, not the current folder" 0 "wrote $work/here.png" \
  "$panelhost" render --panel "$sim/Aircraft/Evil/Panel/panel.cfg" --out "$work/here.png"
check "the folders searched are absolute" 1 "no module QAV_MetricOnly_US_450$suffix in $sim/Gauges" \
  "$panelhost" render --panel "$sim/Aircraft/Evil/Panel/panel.cfg" --gauges ../sim/Gauges --out "$work/x.png"
cd - >/dev/null || exit 1
if [ -e "$work/marker" ]; then
  failed=$((failed + 1))
  echo "FAILED: a library outside the module folders was loaded"
else
  passed=$((passed + 1))
fi
unset PANELHOST_MARKER

# A module whose start-up code hangs is refused after the time limit, and
# panelhost does not hang with it.
check "a module that hangs while loading" 3 "took more than 1 s to load (PANELHOST_LOAD_SECONDS sets the limit)" \
  env MARKER_SLEEP=30 PANELHOST_LOAD_SECONDS=1 "$panelhost" inspect "$modules/marker_module$suffix"
# Started by a parent that ignores SIGCHLD, whose children the system reaps
# unwaited, panelhost still waits for its trial, and is protected by it.
check "a module that hangs while loading, SIGCHLD ignored" 3 "took more than 1 s to load" \
  env --ignore-signal=CHLD MARKER_SLEEP=30 PANELHOST_LOAD_SECONDS=1 "$panelhost" inspect "$modules/marker_module$suffix"

# A trial proves that a module came through only by saying so when its
# run is over: a module that ends or replaces the trial's process is
# refused, a refused module never runs in panelhost's own process (its
# trace names only the trial's), and nothing it started outlives the run.
# A process that has ended and waits to be reaped counts as ended.
alive() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
while IFS='|' read -r action said; do
  rm -f "$work/trace" "$work/child" "$work/host.pid"
  check "a module that does '$action' in its trial" 3 "$said" \
    env MARKER_ACTION="$action" PANELHOST_MARKER="$work/trace" MARKER_CHILD="$work/child" \
    sh -c 'echo $$ >"$1"; exec "$2" inspect "$3"' sh "$work/host.pid" "$panelhost" "$modules/marker_module$suffix"
  if ! grep -q "^loaded " "$work/trace" 2>/dev/null || grep -qx "loaded $(cat "$work/host.pid")" "$work/trace"; then
    failed=$((failed + 1))
    echo "FAILED: '$action': the module ran outside its trial, or not at all: $(cat "$work/trace" 2>&1)"
  elif [ -s "$work/child" ] && alive "$(cat "$work/child")"; then
    failed=$((failed + 1))
    echo "FAILED: '$action': a process the module started outlived the trial"
  else
    passed=$((passed + 1))
  fi
done <<'TRIALS'
stay|marker_module.so does not export Linkage
exit0|the file ended a trial run before it was through (exit 0)
exit71|the file ended a trial run before it was through (exit 71)
exec|the file ended a trial run before it was through (exit 0)
fork|does not export Linkage
TRIALS

# A recording that the disk cannot take (here: files limited to 40 KiB)
# stops with the reason and a failing exit; the file already there is as
# it was, and no temporary file is left beside it.
mkdir -p "$work/rec" && echo "the old recording" >"$work/rec/a.gif"
printf 'load %s\nset airspeed_knots 0\nramp airspeed_knots 0 140 3\n' "$airspeed" >"$work/rec.scn"
check "a recording the disk cannot take" 3 "File too large" \
  bash -c 'trap "" XFSZ; ulimit -f 40; exec "$@"' sh "$panelhost" run "$work/rec.scn" --animate "$work/rec/a.gif"
if [ "$(cat "$work/rec/a.gif")" = "the old recording" ] && [ "$(ls -A "$work/rec")" = a.gif ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: a recording the disk could not take left: $(ls -A "$work/rec")"
fi

# Started with standard input closed, panelhost's first file gets
# descriptor 0, which is a file like any other.
check "standard input closed" 0 "wrote $work/x.png" \
  sh -c 'exec "$@" <&-' sh "$panelhost" render "$airspeed" --out "$work/x.png"

# A check that cannot run passes nothing: with no folder for its files, the
# trial cannot be made, and the module is refused, saying so.
check "a trial that cannot be made" 3 "the file could not be tried (cannot make a private folder" \
  env TMPDIR="$work/no-such-folder" "$panelhost" render "$airspeed" --out "$work/x.png"

# A viewer ended by a closed terminal (SIGHUP) leaves no folder behind.
mkdir -p "$work/viewtmp"
TMPDIR="$work/viewtmp" "$panelhost" view "$airspeed" --port 0 >"$work/view.out" 2>&1 &
viewer=$!
for _ in $(seq 50); do grep -q "127.0.0.1" "$work/view.out" && break; sleep 0.1; done
kill -HUP "$viewer"
wait "$viewer"
status=$?
if [ "$status" -eq 0 ] && [ -z "$(ls -A "$work/viewtmp")" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: after SIGHUP the viewer exited $status and left: $(ls -A "$work/viewtmp")"
fi

# Where a file is expected, a downloaded folder may hold a pipe, a folder,
# a link to a device or a huge sparse file. Each reader refuses it at once,
# naming the file: nothing hangs (a pipe with no writer would), aborts or
# is read whole.
# special KIND PATH: puts such a thing at PATH.
special() {
  rm -rf "$2"
  case $1 in
    pipe) mkfifo "$2" ;;
    folder) mkdir "$2" ;;
    device) ln -s /dev/zero "$2" ;;
    huge) truncate -s 3G "$2" ;;
  esac
}
hostile="$work/hostile"
mkdir -p "$hostile/Panel" "$hostile/Gauges" "$hostile/fonts"
cp "$airspeed" "$hostile/Gauges/" && cp -r "${airspeed%$suffix}" "$hostile/Gauges/"
cp "$radio" "$hostile/Gauges/" && cp -r "${radio%$suffix}" "$hostile/Gauges/"
for kind in pipe folder device huge; do
  printf '[Window00]\nsize_mm=200\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n' >"$hostile/Panel/panel.cfg"
  special $kind "$hostile/Panel/special.cfg"
  check "a $kind as the panel file" 3 "cannot read $hostile/Panel/special.cfg: " \
    timeout 20 "$panelhost" render --panel "$hostile/Panel/special.cfg" --gauges "$hostile/Gauges" --out "$work/x.png"
  special $kind "$hostile/special.scn"
  check "a $kind as the scenario" 3 "$hostile/special.scn" \
    timeout 20 "$panelhost" run "$hostile/special.scn"
  printf '[Window00]\nsize_mm=200\nfile=special.bmp\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n' \
    >"$hostile/Panel/panel.cfg"
  special $kind "$hostile/Panel/special.bmp"
  check "a $kind as the background" 1 "cannot read $hostile/Panel/special.bmp: " \
    timeout 20 "$panelhost" render --panel "$hostile/Panel/panel.cfg" --gauges "$hostile/Gauges" --out "$work/x.png"
  cp "$hostile/Gauges/QAV_MetricOnly_US_450/1000.bmp" "$work/kept.bmp"
  special $kind "$hostile/Gauges/QAV_MetricOnly_US_450/1000.bmp"
  check "a $kind as a module's bitmap" 3 "cannot read $hostile/Gauges/QAV_MetricOnly_US_450/1000.bmp: " \
    timeout 20 "$panelhost" render "$hostile/Gauges/QAV_MetricOnly_US_450$suffix" --out "$work/x.png"
  rm -rf "$hostile/Gauges/QAV_MetricOnly_US_450/1000.bmp" && cp "$work/kept.bmp" "$hostile/Gauges/QAV_MetricOnly_US_450/1000.bmp"
  special $kind "$hostile/Gauges/special$suffix"
  check "a $kind as a module" 3 "cannot load module $hostile/Gauges/special$suffix: the file " \
    timeout 20 "$panelhost" render "$hostile/Gauges/special$suffix" --out "$work/x.png"
  special $kind "$hostile/fonts/NimbusSans-Regular.otf"
  check "a $kind as a font" 3 "cannot read $hostile/fonts/NimbusSans-Regular.otf: " \
    env PANELHOST_FONT_DIR="$hostile/fonts" timeout 20 "$panelhost" render "$hostile/Gauges/ORIM_TR410$suffix" --out "$work/x.png"
  mkdir -p "$hostile/goldens"
  special $kind "$hostile/goldens/golden.png"
  printf 'load %s\nsnapshot golden\n' "$airspeed" >"$hostile/golden.scn"
  check "a $kind as a golden picture" 3 "cannot read $hostile/goldens/golden.png: " \
    timeout 20 "$panelhost" run "$hostile/golden.scn" --golden "$hostile/goldens" --out "$work/snaps"
done

# A viewer whose panel file turns into a folder, then a pipe: each is a
# problem the page lists, the page's state still comes within a second, and
# SIGTERM ends the viewer within a second, its private folder gone.
mkdir -p "$work/viewtmp2" "$work/vp"
printf '[Window00]\nsize_mm=200\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n' >"$work/vp/panel.cfg"
TMPDIR="$work/viewtmp2" "$panelhost" view --panel "$work/vp/panel.cfg" --gauges "$hostile/Gauges" --port 0 \
  >"$work/view2.out" 2>&1 &
viewer=$!
for _ in $(seq 100); do grep -q "127.0.0.1:" "$work/view2.out" && break; sleep 0.1; done
port=$(grep -o '127.0.0.1:[0-9]*' "$work/view2.out" | head -1 | cut -d: -f2)
# state: the page's state, as the page asks for it; the time it took in ms.
state() {
  local start=$(date +%s%N)
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$port" >&3
  answer=$(timeout 5 cat <&3)
  exec 3<&-
  took=$((($(date +%s%N) - start) / 1000000))
}
for kind in folder pipe; do
  special $kind "$work/vp/panel.cfg"
  sleep 1.5  # two looks at the file, half a second apart
  state
  case $kind in folder) what="it is a folder, not a file" ;; pipe) what="it is a pipe, not a file" ;; esac
  if [ "$took" -lt 1000 ] && grep -qF "cannot read $work/vp/panel.cfg: $what" <<<"$answer"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: the viewer's panel file as a $kind: answered in $took ms: $(tail -c 300 <<<"$answer")"
  fi
done
start=$(date +%s%N)
kill -TERM "$viewer"
wait "$viewer"
status=$?
took=$((($(date +%s%N) - start) / 1000000))
if [ "$status" -eq 0 ] && [ "$took" -lt 1000 ] && [ -z "$(ls -A "$work/viewtmp2")" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: after SIGTERM the viewer exited $status in $took ms and left: $(ls -A "$work/viewtmp2")"
fi

# A scenario works on a store of its own unless the run names one: the
# user's stored frequencies (here under XDG_CONFIG_HOME) are as they were
# after 'registry clear', run twice.
mkdir -p "$work/cfg"
printf 'registry set 0x1150 0x124500\n' >"$work/store.scn"
printf 'registry clear\nload %s\ncycle 3\n' "$radio" >"$work/clear.scn"
check "a run that names the store writes it" 0 "0 failed" \
  env -u ORIM_SHM_PREFIX ORIM_REGISTRY_FILE="$work/cfg/orim/registry" "$panelhost" run "$work/store.scn"
kept=$(cksum <"$work/cfg/orim/registry")
for round in 1 2; do
  check "registry clear, run $round, on a store of its own" 0 "0 failed" \
    env -u ORIM_REGISTRY_FILE -u ORIM_SHM_PREFIX XDG_CONFIG_HOME="$work/cfg" "$panelhost" run "$work/clear.scn"
done
if [ "$(cksum <"$work/cfg/orim/registry")" = "$kept" ] && grep -q . "$work/cfg/orim/registry"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: a scenario changed the user's stored frequencies"
fi

# The radio's power bus lives while a handle to it is open, as a Windows
# file mapping does: nothing of a run (its own names, its trials', its area
# names') is left in shared memory when it ends, whatever the bus is called
# (here also a radio built with another name for it).
mkdir -p "$work/odd"
perl -0777 -pe 's/ORIM_ZUD_BRISKO/ORIM_ZUD_XXXXXX/g' "$radio" >"$work/odd/ORIM_TR410$suffix"
cp -r "${radio%$suffix}" "$work/odd/"
while IFS='|' read -r verb module options; do
  rm -f "$work/host.pid"
  # shellcheck disable=SC2086
  env ORIM_SHM_PREFIX="clitest_$$_" sh -c 'echo $$ >"$1"; shift; exec "$@"' sh "$work/host.pid" \
    "$panelhost" "$verb" "$module" $options >/dev/null 2>&1
  left=$(ls /dev/shm | grep -a -e "clitest_$$_" -e "panelhost_\(trial_\)\?$(cat "$work/host.pid")_")
  if [ -z "$left" ] && [ -s "$work/host.pid" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $verb of the radio left in shared memory: $left"
  fi
done <<ROWS
render|$radio|--out $work/radio.png
inspect|$radio|
cycle|$radio|--cycles 3
render|$work/odd/ORIM_TR410$suffix|--out $work/radio.png
ROWS

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
