# Thin wrapper for newcomers; CMake does the work.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo bench install clean windows test-windows fuzz

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# CMAKE_FLAGS given to a build folder that is already configured reach it too.
build: $(BUILD)/CMakeCache.txt
	$(if $(CMAKE_FLAGS),cmake -S . -B $(BUILD) $(CMAKE_FLAGS))
	cmake --build $(BUILD) -j $(JOBS)

# Builds everything and runs every test, with the output of any that fails.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# kavlen installs a sample program into the virtual target, in your terminal.
demo: build
	demo/run-demo.sh $(abspath $(BUILD))

# How close the programs come to the line's limit, --fast against the cells'
# own programming time, their turnaround against a plain C host, their CPU
# time while waiting, their system calls per byte, 64 installs at once and
# one install through each real serial driver in a virtual machine (about
# 17 minutes, the fast section about 10 of them; not part of test). The
# figures are printed and left in $(BUILD)/bench/.
bench: build
	$(BUILD)/bench/hc11_bench --out $(abspath $(BUILD))/bench

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)

# Windows programs and test binary, cross-built with mingw-w64 into
# build-windows/ (GoogleTest first, from Debian's sources, for the same
# compiler); the tests run under Wine.
windows:
	cmake -S /usr/src/googletest -B build-windows/googletest-build -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(CURDIR)/build-windows/googletest
	cmake --build build-windows/googletest-build -j $(JOBS)
	cmake --install build-windows/googletest-build >/dev/null
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DHC11_WITH_SIM=OFF -DGTest_DIR=$(CURDIR)/build-windows/googletest/lib/cmake/GTest -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST $(CMAKE_FLAGS)
	cmake --build build-windows -j $(JOBS)

# Wine's server is started and warmed up once for the whole run (without it
# every test pays for a server start and its idle wait), and stopped after.
# Under parallel load Wine has been seen to fail a process start now and then
# (the test ends within milliseconds and prints nothing, not even the test
# binary's banner), so the tests that failed are run once more, one at a
# time, and must pass then; the list of them is printed. The Windows tests
# use fakes and no clocks, so a real failure fails again.
test-windows: windows
	cmake/wine-run.sh --prefix build-windows/wine --start
	ctest --test-dir build-windows --output-on-failure -j $(JOBS) || \
	  { echo "== run again, one at a time: the tests above that failed"; \
	    ctest --test-dir build-windows --output-on-failure --rerun-failed; }; \
	status=$$?; cmake/wine-run.sh --prefix build-windows/wine --stop; exit $$status

# The libFuzzer target (fuzz/), built with clang and the sanitizers in
# build-fuzz/ and run for FUZZ_SECONDS from the seed corpus in fuzz/corpus/.
# Inputs it finds go to build-fuzz/corpus/, a failing one to
# build-fuzz/crash-* (replay: build-fuzz/fuzz/hc11_fuzz_install FILE).
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHC11_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz --target hc11_fuzz_install -j $(JOBS)
	mkdir -p build-fuzz/corpus
	build-fuzz/fuzz/hc11_fuzz_install -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -timeout=30 -dict=fuzz/s19.dict -artifact_prefix=build-fuzz/ -print_final_stats=1 build-fuzz/corpus fuzz/corpus
