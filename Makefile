# The two commands a newcomer needs:
#   make demo   install what is missing, build both builds, fill dist/ and run the gauges
#   make test   install what is missing, build and run every test of both builds
JOBS ?= 2
MAKEFLAGS += --no-print-directory

FUZZ_SECONDS ?= 600
SOAK_CYCLES ?= 100000
STRESS_STEPS ?= 200000

.PHONY: demo demo-linux demo-windows docs test deps test-deps linux linux-sanitize windows dist test-linux test-linux-sanitize test-windows \
	reproducible release fuzz soak bench clean

# The demo builds what it runs and what a pilot gets: the Linux panelhost
# and the modules of both builds, and no test program (`make windows`
# builds the Windows panelhost.exe).
demo: deps
	@$(MAKE) demo-linux demo-windows
	@scripts/demo.sh

demo-linux: deps
	@cmake --preset linux $(if $(WERROR),-DGAUGE_WERROR=$(WERROR)) >/dev/null
	@cmake --build --preset linux -j$(JOBS) --target deliverables

demo-windows: deps
	@cmake --preset windows $(if $(WERROR),-DGAUGE_WERROR=$(WERROR)) >/dev/null
	@cmake --build --preset windows -j$(JOBS) --target gauge_modules

# The README's pictures, renewed from what `make demo` draws, and the live
# viewer's page as Chromium shows it (the browser test's tools).
docs: demo test-deps
	@cp out/panel.png out/panel_at_work.gif out/radio_tuning.gif out/airspeed_climb.gif out/fuel_drain.gif \
	  out/radio_power_loss.gif docs/
	@node tests/browser/viewer_picture.mjs build/linux/host/panelhost build/linux/modules \
	  examples/sim/Aircraft/Demo/Panel/panel.cfg docs/viewer.png
	@echo "renewed docs/: panel.png, the five GIFs and viewer.png (the live viewer in Chromium)"

# The test command holds the code to no warnings at all; the main command
# only reports them (WERROR unset keeps what the build folder has).
test: WERROR = ON
test: deps test-deps test-linux test-linux-sanitize test-windows reproducible

deps:
	@scripts/install-deps.sh

# The browser test's Chromium, Node.js and playwright-core: only the test
# command needs them, so an offline build of the modules and host works.
test-deps:
	@scripts/install-deps.sh test

linux linux-sanitize windows: deps
	@cmake --preset $@ $(if $(WERROR),-DGAUGE_WERROR=$(WERROR)) >/dev/null
	@cmake --build --preset $@ -j$(JOBS)

# Every build of the modules renews dist/ (and examples/sim/Gauges/).
dist: windows
	@echo "modules in dist/:" && ls dist

test-linux: linux test-deps
	ctest --preset linux -j$(JOBS)

test-linux-sanitize: linux-sanitize test-deps
	ctest --preset linux-sanitize -j$(JOBS)

test-windows: windows
	ctest --preset windows -j$(JOBS)

# Two builds of the Windows modules in two other folders give the same bytes.
reproducible: deps
	@JOBS=$(JOBS) scripts/reproducible.sh

# The archive a pilot downloads: release/orim-qav-gauges-VERSION.zip.
release: windows
	@/usr/bin/python3 scripts/release.py build/windows release

# Longer reliability runs, outside the test command.
fuzz:
	@scripts/install-deps.sh fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j$(JOBS) --target gauge_fuzzer
	@mkdir -p build/fuzz/corpus build/fuzz/findings
	@cp -n tests/fuzz/corpus/* build/fuzz/corpus/
	build/fuzz/tests/gauge_fuzzer -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
		-artifact_prefix=build/fuzz/findings/ build/fuzz/corpus

bench: linux windows
	@/usr/bin/python3 scripts/bench.py

soak: linux-sanitize
	SOAK_CYCLES=$(SOAK_CYCLES) build/linux-sanitize/tests/soak_tests
	STRESS_STEPS=$(STRESS_STEPS) build/linux-sanitize/tests/stress_tests

clean:
	rm -rf build dist out release
	find examples/sim/Gauges -mindepth 1 ! -name .gitignore -exec rm -rf {} +
