# make run   builds Korndale and starts it on the demo database in examples/demo
# make test  builds everything and runs every test
# make sanitize  the tests again under the address and undefined-behaviour sanitizers (build-asan)
# make fuzz  builds the fuzz targets with clang (build-fuzz) and runs each FUZZ_SECONDS
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_SECONDS ?= 600

.PHONY: all deps configure build demo run run-fallowby test bench sanitize fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The demo runs on a copy in $(BUILD)/demo, so that the operator's changes stay
# out of the repository and survive from one run to the next.
DEMO = $(BUILD)/demo

demo: build
	@mkdir -p $(DEMO) && cp -rn examples/demo/. $(DEMO)/

run: demo
	cd $(DEMO) && SAMDATA=$${SAMDATA-CALLBOOK.TXT} ../bin/korndale

run-fallowby: demo
	cd $(DEMO) && ../bin/fallowby

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

sanitize:
	@JOBS=$(JOBS) bash scripts/sanitize.sh

fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD)
