# Thin wrapper for newcomers; CMake does the work.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo install clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Builds everything and runs every test, with the output of any that fails.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# kavlen installs a sample program into the virtual target, in your terminal.
demo: build
	demo/run-demo.sh $(abspath $(BUILD))

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
