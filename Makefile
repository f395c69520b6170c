# Thin wrapper over CMake. `make run` and `make test` are the quick start.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
# ON makes compiler warnings errors (CI); read when a build folder is first configured.
WERROR ?= OFF
# OFF leaves the tests and benchmarks (and GoogleTest) out; also read on first configure.
TESTS ?= ON
# Where `make install` puts everything (DESTDIR is honoured as well).
PREFIX ?= /usr/local
# The test programs run under ThreadSanitizer: the runtime and the app, which run threads.
TSAN_TESTS ?= term tui
empty :=
space := $(empty) $(empty)

.PHONY: all deps build run install deb test test-asan test-tsan check bench format clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_WERROR=$(WERROR) \
	  -DTALLYBROOK_BUILD_TESTS=$(TESTS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Only the two programs the demo runs.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tallybrook tallybrook-devserver
	@scripts/run-demo $(BUILD)

# The programs, completion scripts, manual pages and documents; no tests.
install: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tallybrook-dist
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages tallybrook and tallybrook-devserver, written to $(BUILD)/.
deb: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tallybrook-dist
	cd $(BUILD) && cpack

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Built with clang, so that this one build also keeps the tree compiling cleanly under clang.
$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DTB_SANITIZE=ON -DTB_BENCH=OFF \
	  -DTB_WERROR=$(WERROR)

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_TSAN=ON -DTB_BENCH=OFF \
	  -DTB_WERROR=$(WERROR)

test-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(addprefix tests_,$(TSAN_TESTS))
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) \
	  -R '^($(subst $(space),|,$(strip $(TSAN_TESTS))))(-[0-9]+)?$$'

# The checks CI runs besides the tests: formatting and the include graph.
check: deps
	@scripts/check-format
	@scripts/check-layers

bench: build
	@scripts/bench $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

# clang: the whole tree and its tests built in build-clang/ (test-clang also runs the tests);
# libFuzzer targets in build-fuzz/.
FUZZ_SECONDS ?= 60
.PHONY: clang test-clang fuzz
clang: deps
	@WERROR=$(WERROR) scripts/clang-build

test-clang: deps
	@WERROR=$(WERROR) CLANG_TESTS=1 scripts/clang-build

fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_SEED=$(FUZZ_SEED) FUZZ_RUNS=$(FUZZ_RUNS) scripts/fuzz
