# Thin front for CMake. make run: build and start the viewer; make test: build
# and run the test suite on a virtual X server; make install: the viewer and
# varnholt-fit into PREFIX/bin, the meshes into PREFIX/share/varnholt; make
# bench: measure the OBJ reader against tinyobjloader (installed on demand)
# and, from their sources in PEERS, fast_obj and rapidobj, and write
# docs/bench.md. Each command first installs the packages it needs
# (scripts/deps.sh GROUP...).
BUILD := build
JOBS := $(shell nproc)
XVFB := scripts/xvfb.sh
PREFIX := /usr/local
# ON makes every warning an error (CI sets it in the environment).
VARNHOLT_WERROR ?= OFF
CMAKE_OPTIONS := -DVARNHOLT_WERROR=$(VARNHOLT_WERROR)

.PHONY: all configure build run test test-sanitize test-processors test-releases test-windows build-portable fuzz deps screenshots icons reference-pictures bench install package package-windows dist web serve-web test-web test-web-processors

all: build

# make deps DEPS_GROUPS="...": the packages of those groups (scripts/deps.sh).
DEPS_GROUPS := build test
deps:
	@scripts/deps.sh $(DEPS_GROUPS)

configure:
	@scripts/deps.sh build test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=ON $(CMAKE_OPTIONS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the viewer: the suite and its packages are not needed to see it.
run:
	@scripts/deps.sh build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF $(CMAKE_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS) --target varnholt
	@scripts/run.sh

test: build
	$(XVFB) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Every process writes its reports (the viewers that end-to-end tests start
# and stop too) into build-sanitize/reports, and any report fails the run.
# Processes that load the GL driver run without leak checking: the driver's
# own allocations live as long as the process.
# The reports' folder is quoted for the shell and, inside the options, for
# the sanitizers, which would split a path at its blanks.
SANITIZER_REPORTS := $(CURDIR)/build-sanitize/reports
SANITIZER_LOGS := UBSAN_OPTIONS="print_stacktrace=1:log_path='$(SANITIZER_REPORTS)/ubsan'"
test-sanitize:
	@scripts/deps.sh build test
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLT_SANITIZE=ON $(CMAKE_OPTIONS)
	cmake --build build-sanitize -j $(JOBS)
	rm -rf "$(SANITIZER_REPORTS)" && mkdir -p "$(SANITIZER_REPORTS)"
	status=0; \
	$(SANITIZER_LOGS) ASAN_OPTIONS="log_path='$(SANITIZER_REPORTS)/asan'" \
	  ctest --test-dir build-sanitize -L PLAIN --output-on-failure -j $(JOBS) || status=1; \
	$(SANITIZER_LOGS) ASAN_OPTIONS="detect_leaks=0:log_path='$(SANITIZER_REPORTS)/asan'" \
	  $(XVFB) ctest --test-dir build-sanitize -L GL --output-on-failure -j $(JOBS) || status=1; \
	if [ -n "$$(ls "$(SANITIZER_REPORTS)")" ]; then cat "$(SANITIZER_REPORTS)"/*; echo "sanitizer reports above"; status=1; fi; \
	exit $$status

# The reference pictures as processors with other vector extensions draw
# them, each emulated by qemu-x86_64 (models whose pictures differ by a
# rounding step in a few pixels).
PROCESSORS := Nehalem Icelake-Server EPYC-Rome qemu64
# Then a model that cannot run the program at all (no SSE) must be reported
# as an emulation that died, so that such a death is never taken for a pass.
DYING_PROCESSOR := qemu64,-sse,-sse2
test-processors: build
	@scripts/deps.sh processors
	$(XVFB) scripts/test-processors.sh $(BUILD) $(PROCESSORS)
	@out=$$($(XVFB) scripts/test-processors.sh $(BUILD) $(DYING_PROCESSOR) 2>&1); status=$$?; \
	  case "$$out" in \
	    *"$(DYING_PROCESSOR): FAILED: the emulation died by signal 4 (SIGILL), not by a picture"*) \
	      [ $$status -eq 1 ] && echo "$(DYING_PROCESSOR): reported as an emulation that died, as it must be" && exit 0;; \
	  esac; \
	  echo "$$out"; echo "test-processors did not report $(DYING_PROCESSOR) as an emulation that died (status $$status)"; exit 1

# What a release hands out goes into DIST, with SHA256SUMS over it: the
# Debian package for the release this machine runs (make package), the
# Windows zip (make package-windows) and the source tarball of the commit
# (make dist).
DIST := $(BUILD)/dist
VERSION := $(shell scripts/version.sh)

package:
	@scripts/deps.sh build package
	scripts/package.sh $(DIST)
	scripts/checksums.sh $(DIST)

# varnholt.exe and varnholt-fit.exe cross-built for 64-bit Windows with
# MinGW-w64 (freeglut built from Debian's source package, kept in
# ~/.cache/varnholt), zipped with freeglut's DLL and the meshes.
WINDOWS_BUILD := build-windows
package-windows:
	@scripts/deps.sh windows
	scripts/build-windows.sh $(WINDOWS_BUILD) $(JOBS)
	scripts/package-windows.sh $(WINDOWS_BUILD) $(DIST)
	scripts/checksums.sh $(DIST)

# The end-to-end and fitting-tool tests run under Wine against the programs
# of the Windows zip, unpacked.
test-windows: build package-windows
	scripts/test-windows.sh $(BUILD) $(DIST)/varnholt-$(VERSION)-windows-x86_64.zip $(JOBS)

# The source release: the commit at HEAD as varnholt-VERSION.tar.gz.
dist:
	@mkdir -p $(DIST)
	git archive --format=tar.gz --prefix=varnholt-$(VERSION)/ -o $(DIST)/varnholt-$(VERSION).tar.gz HEAD
	scripts/checksums.sh $(DIST)
	@ls -l $(DIST)

# What systems other than Linux and Windows build: the viewer and the tool
# from the portable platform files, with the release's clang and libc++
# (macOS's C++ library) in place of libstdc++; then the tool's copies of the
# meshes and the corpus, byte for byte against the Linux build's.
build-portable: build
	@scripts/deps.sh portable
	cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DVARNHOLT_PORTABLE=ON $(CMAKE_OPTIONS)
	cmake --build build-portable -j $(JOBS)
	scripts/same-fit.sh $(BUILD)/varnholt-fit build-portable/varnholt-fit data/*.obj tests/corpus/*.obj

# The OBJ reader and mesh drawing, then the fitting tool, under libFuzzer for
# FUZZ_SECONDS each, built with the release's own clang.
FUZZ_SECONDS := 60
FUZZ_WORKERS := 1
fuzz:
	@scripts/deps.sh build fuzz
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DVARNHOLT_FUZZ=ON -DVARNHOLT_TESTS=OFF $(CMAKE_OPTIONS)
	cmake --build build-fuzz -j $(JOBS) --target obj_fuzzer fit_fuzzer
	status=0; \
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_WORKERS) obj_fuzzer || status=1; \
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_WORKERS) fit_fuzzer || status=1; \
	exit $$status

# The page: the viewer and varnholt-fit compiled to WebAssembly with the
# release's Emscripten (in WASM_BUILD), and the static folder of the page
# in WEB. make serve-web serves that folder on 127.0.0.1 (WEB_PORT, a free
# one when 0) and prints its address.
WASM_BUILD := build-wasm
WEB := build-web
WEB_PORT := 8000
# Debian's Python, with Debian's python3-websocket, also where another
# Python comes first on the PATH.
PYTHON := /usr/bin/python3
web:
	@scripts/deps.sh web
	scripts/web.sh $(WASM_BUILD) $(WEB) $(JOBS)

serve-web:
	@scripts/deps.sh web
	$(PYTHON) tests/web/serve.py $(WEB) $(WEB_PORT)

# The page in headless Chromium, against the Linux build (which runs the
# same input under Xvfb) and the page's own reference pictures.
# The page's tests in each browser.
test-web: build web
	@scripts/deps.sh browser
	$(XVFB) $(PYTHON) tests/web/test_web.py $(BUILD) $(WEB)
	VARNHOLT_BROWSER=firefox $(XVFB) $(PYTHON) tests/web/test_web.py $(BUILD) $(WEB)

# The page's pictures as the browser draws them with the fewest vector
# extensions (SSE2) and with the most (AVX-512), the whole browser emulated
# by qemu-x86_64: its software renderer compiles its drawing code for the
# processor at hand.
WEB_PROCESSORS := qemu64 Icelake-Server
test-web-processors: build web
	@scripts/deps.sh browser processors
	@for model in $(WEB_PROCESSORS); do \
	  echo "$$model: the page's pictures"; \
	  VARNHOLT_EMULATED_PROCESSOR=$$model $(XVFB) $(PYTHON) tests/web/test_web.py $(BUILD) $(WEB) Pictures || exit 1; \
	done

# The README's pictures: the scene through each of the five cameras.
screenshots: build
	@scripts/deps.sh screenshots
	$(XVFB) scripts/screenshot.sh $(BUILD)/varnholt data docs/camera 1 2 3 4

# Redraws the icons into data/icons/ from the scene (tools/make_icons.cpp).
# Look at each one before committing it.
icons: build
	cd data && $(CURDIR)/$(XVFB) $(CURDIR)/$(BUILD)/tests/make_icons icons
	@ls -l data/icons

# Redraws the reference pictures of tests/reference_picture_test.cpp into
# tests/reference/. Look at each one before committing it.
reference-pictures: build
	VARNHOLT_REGENERATE_REFERENCES=1 $(XVFB) ctest --test-dir $(BUILD) -R '^ReferencePictures\.' --output-on-failure
	@ls -l tests/reference/*.png

# The peers' sources: the project's shared folder beside the repository.
PEERS := $(wildcard ../shared/peers)
BENCH_ROUNDS := 25
bench:
	scripts/bench.sh $(BUILD) $(BENCH_ROUNDS) "$(PEERS)"

# The README's make run and make test in fresh roots of the other Debian
# releases, each from a clone of this commit (as root; scripts/test-releases.sh).
test-releases:
	scripts/test-releases.sh
