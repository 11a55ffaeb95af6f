# make run      builds Korndale and Fallowby only and starts Korndale on the demo database
# make test     builds everything and runs every test
# make test-clang  the same with clang, in its own build directory (build-clang)
# make install  installs the programs, manual pages and documentation (PREFIX, DESTDIR)
# make sanitize  the tests again under the address and undefined-behaviour sanitizers (build-asan)
# make fuzz     builds the fuzz targets with clang (build-fuzz) and runs each FUZZ_SECONDS
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
# WERROR=ON turns compiler warnings into errors, as CI builds.
WERROR ?= OFF

CLANG_BUILD ?= build-clang
# make install builds in a directory of its own: the programs alone, without
# the stop points that the end-to-end tests use.
INSTALL_BUILD ?= build-install

FUZZ_SECONDS ?= 600
FUZZ_SEED ?= 0

.PHONY: all deps configure build programs demo run run-fallowby test test-clang bench install sanitize fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

# The test builds (this one, test-clang, sanitize and fuzz) give the programs the
# stop points that the end-to-end tests use; a plain cmake build has none.
configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWP_WARNINGS_AS_ERRORS=$(WERROR) \
	  -DWP_STOP_POINTS=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the two programs, without the tests and benchmarks, so that the first screen comes quickly.
programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target korndale fallowby

# The demo runs on a copy in $(BUILD)/demo, so that the operator's changes stay
# out of the repository and survive from one run to the next.
DEMO = $(BUILD)/demo

demo: programs
	@mkdir -p $(DEMO) && cp -rn examples/demo/. $(DEMO)/

run: demo
	cd $(DEMO) && SAMDATA=$${SAMDATA-CALLBOOK.TXT} ../bin/korndale

run-fallowby: demo
	cd $(DEMO) && ../bin/fallowby

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Everything built and tested once more with clang, so that the code stays
# clean under both compilers.
test-clang:
	@bash scripts/install-deps.sh clang
	@cmake -S . -B $(CLANG_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DWP_WARNINGS_AS_ERRORS=$(WERROR) -DWP_STOP_POINTS=ON >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

# Builds what it installs (every program), not the tests, and needs only what the programs need.
install:
	@bash scripts/install-deps.sh programs
	@cmake -S . -B $(INSTALL_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWP_WARNINGS_AS_ERRORS=$(WERROR) \
	  -DWP_BUILD_TESTS=OFF -DWP_BUILD_BENCH=OFF -DWP_STOP_POINTS=OFF >/dev/null
	@cmake --build $(INSTALL_BUILD) -j $(JOBS) --target programs
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD) --prefix "$(PREFIX)"

sanitize:
	@JOBS=$(JOBS) bash scripts/sanitize.sh

fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_SEED=$(FUZZ_SEED) JOBS=$(JOBS) bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(CLANG_BUILD) $(INSTALL_BUILD)
