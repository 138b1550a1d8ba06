#!/usr/bin/env bash
# The main job: each gauge of the native build drawn in a telling state, the
# example aircraft's panel as the simulator lays it out, and the gauges
# moving, in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
host=build/linux/host/panelhost
modules=build/linux/modules
mkdir -p out
# The demo's radio keeps its stored frequencies and power bus to itself.
export ORIM_REGISTRY_FILE="$PWD/out/registry"
export ORIM_SHM_PREFIX="orim_demo_$$_"

# The build has put the modules of both builds in examples/sim/Gauges, where
# the example panel finds them, and the Windows modules in dist/.
radio=(--set token_5=2 --set com_active=0x2250 --set nav_active=0x1130 --set nav_obs=45 --set nav_radial=8190
       --set nav_to_from=1 --set nav_flags=0 --set nav_deviation=40)
"$host" render "$modules/ORIM_TR410.so" "${radio[@]}" --click 424,70 --click 389,70 --out out/radio.png
"$host" render "$modules/QAV_MetricOnly_US_450.so" --set airspeed_knots=120 --out out/airspeed.png
"$host" render "$modules/QAV_98_200L_Fuel_Quantity.so" --set fuel_quantity_1=3600000 --set fuel_quantity_2=2300000 \
  --out out/fuel.png
# The panel's radio is at (110, 292): the clicks are the same knob's.
"$host" render --panel examples/sim/Aircraft/Demo/Panel/panel.cfg "${radio[@]}" --set airspeed_knots=120 \
  --set fuel_quantity_1=3600000 --set fuel_quantity_2=2300000 --click 534,362 --click 499,362 --out out/panel.png
# For the README: the panel as placed, the single gauges at twice their
# size; the outside (the sky, the black around a round face) transparent.
"$host" run examples/animations/panel_at_work.scn --modules "$modules" --animate out/panel_at_work.gif \
  --transparent >/dev/null
for animation in radio_tuning airspeed_climb fuel_drain radio_power_loss; do
  "$host" run "examples/animations/$animation.scn" --modules "$modules" --animate "out/$animation.gif" \
    --scale 2 --transparent >/dev/null
done
rm -f out/registry out/registry.lock
echo
echo "The gauges are drawn in out/: radio.png, airspeed.png, fuel.png, and panel.png (the example"
echo "aircraft's panel, examples/sim/Aircraft/Demo/Panel/panel.cfg); moving in panel_at_work.gif"
echo "(the whole panel), radio_tuning.gif, airspeed_climb.gif, fuel_drain.gif and radio_power_loss.gif."
echo "The modules for the simulator are in dist/."
