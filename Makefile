# Two entry points for a fresh Debian 12 machine: `make test` and `make run`.
BUILD    ?= build
JOBS     ?= $(shell nproc)
# Warnings are errors for developers; a plain cmake build leaves them warnings.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRELO_WERROR=ON

PROGRAM  := $(BUILD)/program

.PHONY: all deps configure build test run screenshots bench bench-window bench-recognition bench-grade clean

all: build

deps:
	@scripts/deps.sh

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The main job: the window, with the demo exam ready under "阅卷演示". Only
# the programs and their data are built. Without a display the demo exam is
# graded headless instead (through the same frame watch and read thread).
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target kestrelo_program
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(PROGRAM)/kestrelo; \
	else \
	  echo "No display here (DISPLAY is not set): grading the demo exam headless instead."; \
	  $(PROGRAM)/kestrelo-grade --demo; \
	fi

# The README's picture of the window in the middle of demo reading, taken in
# a virtual X server (needs xvfb-run).
screenshots: configure
	cmake --build $(BUILD) -j $(JOBS) --target kestrelo_program
	scripts/screenshots.sh $(PROGRAM) docs

bench: build
	$(BUILD)/bench/kestrelo-bench-imaging

# The window's frame-timer tick and the time from a sheet appearing in the
# camera stream to its row in the grid (stand-in camera, virtual X server).
bench-window: build
	xvfb-run -a -s "-screen 0 1366x768x24" $(BUILD)/bench/kestrelo-bench-window

# Reads 1272 synthetic camera frames under 18 conditions (among them sheets that
# must be refused) and prints the recognition table with the goal lines (about
# two minutes on two idle cores).
bench-recognition: build
	$(BUILD)/bench/kestrelo-bench-recognition

# kestrelo-grade over the recognition set's first nine conditions (648 frames)
# written to files: sheets per second and the hand-off-to-row latency (draws
# the set once into build/bench/grade-set).
bench-grade: build
	$(BUILD)/bench/kestrelo-bench-grade

# How long one sheet's announcement takes with the built voice data.
.PHONY: bench-announce
bench-announce: build
	$(BUILD)/bench/kestrelo-bench-announce

clean:
	rm -rf $(BUILD)
