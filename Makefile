# Two commands for people: `make run` and `make test`. Both install what is
# missing first (tools/setup/setup.sh), so a fresh clone needs nothing else.
PROFILE ?= local
BUILD_DIR ?= build/$(PROFILE)
TEST_BUILD_DIR ?= build/test
ASAN_BUILD_DIR ?= build/asan
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-native test-asan e2e-shell bench fuzz clean

setup:
	@bash tools/setup/setup.sh

build: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DTALVEXIA_PROFILE=$(PROFILE) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) --target talvexia -j $(JOBS)

run: build
	@bash tools/run/run-app.sh $(BUILD_DIR)

test: setup
	@bash tools/test/run-all.sh

# The end-to-end tests' throwaway desktop, with a shell to look around in.
e2e-shell: build
	@TALVEXIA_APP=$(CURDIR)/$(BUILD_DIR)/talvexia npm --prefix tests/e2e run --silent shell

bench: setup
	@cmake -S . -B build/bench -G Ninja -DTALVEXIA_PROFILE=local -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVEXIA_BENCH=ON -DTALVEXIA_TESTS=OFF >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@bash bench/run-bench.sh build/bench

# Every fuzz target for FUZZ_SECONDS, all at once; the inputs it finds stay in
# build/fuzz-work for the next run.
FUZZ_SECONDS ?= 900
fuzz: setup
	@bash tools/fuzz/run-fuzz.sh $(FUZZ_SECONDS) $(CURDIR)/build/fuzz-work

clean:
	rm -rf build
