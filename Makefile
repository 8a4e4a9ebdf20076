# Thin front for CMake. make run: build and start the viewer; make test: build
# and run the test suite on a virtual X server; make bench: measure the OBJ
# reader against tinyobjloader (installed on demand) and write docs/bench.md.
BUILD := build
JOBS := $(shell nproc)
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all build run test deps screenshots bench bench

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run.sh

test: build
	$(XVFB) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The README's pictures: the scene through each of the five cameras.
screenshots: build
	$(XVFB) scripts/screenshot.sh $(BUILD)/varnholt data docs/camera 1 2 3 4

bench: deps
	scripts/bench.sh $(BUILD)
