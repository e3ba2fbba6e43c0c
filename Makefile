# Set-up, build and test entry points. On a fresh machine `make demo` and `make test` install
# everything the project needs (Debian packages, the engine kit, the landmark network) first.

BUILD     ?= build
JOBS      ?= $(shell nproc)
CACHE     ?= $(or $(VISTREL_CACHE),$(HOME)/.cache/vistrel)
CMAKE_ARGS ?=
PREFIX    ?= /usr/local
export VISTREL_CACHE := $(CACHE)
# The build's output is its progress, results and failures: no "Entering directory" lines from
# the nested makes, no "Built target" line for every target that was already up to date.
MAKEFLAGS += --no-print-directory

CONFIGURE = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=$(2) -DVISTREL_CACHE_DIR=$(CACHE) \
  -DCMAKE_TARGET_MESSAGES=OFF $(CMAKE_ARGS) $(3) >/dev/null

.PHONY: all setup build install wheel unity test test-linux test-windows demo sanitize asan tsan bench windows clean format fuzz

all: build

setup:
	@scripts/setup.sh

# The library links its third-party libraries in, from the static builds of scripts/linux-deps.sh
# (made by setup, then cached), so that it runs on any x86_64 Linux with X11 and OpenGL.
build: setup
	@$(call CONFIGURE,$(BUILD),Release,-DVISTREL_STATIC_DEPS_PREFIX="$$(scripts/linux-deps.sh 2>/dev/null)")
	@cmake --build $(BUILD) -j$(JOBS)

# The library, ONNX Runtime, the header, the tools, the licences and the CMake and pkg-config
# packages under PREFIX (lib/, include/vistrel/, bin/, share/vistrel/licenses/).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Python wheel: the package with libvistrel.so and ONNX Runtime inside, into $(BUILD)/wheel/.
wheel: build
	@rm -rf $(BUILD)/wheel/stage
	@cmake --install $(BUILD) --prefix $(BUILD)/wheel/stage >/dev/null
	@/usr/bin/python3 scripts/make-wheel.py $(BUILD)/wheel/stage $(BUILD)/wheel

# The Unity package (UPM tarball) with the Windows DLLs and the Linux library, into $(BUILD)/unity/.
unity: build windows
	@rm -rf $(BUILD)/unity/stage
	@cmake --install $(BUILD) --prefix $(BUILD)/unity/stage >/dev/null
	@/usr/bin/python3 scripts/unity-package.py $(BUILD)/unity/stage build-windows $(BUILD)/unity

test: test-linux test-windows

test-linux: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 900

# The Windows tracking test compares with the Linux build's points, so the Linux build comes first.
test-windows: build
	@LINUX_BUILD=$(abspath $(BUILD)) scripts/windows-test.sh

demo: build
	@scripts/demo.sh $(BUILD)

# AddressSanitizer + UBSan over every test, ThreadSanitizer over the threaded ones.
sanitize: asan tsan

asan: setup
	@$(call CONFIGURE,$(BUILD)-asan,Debug,-DVISTREL_SANITIZE=address -DVISTREL_BUILD_BENCH=OFF)
	@cmake --build $(BUILD)-asan -j$(JOBS)
	@cd $(BUILD)-asan && ctest --output-on-failure -j$(JOBS) -LE 'no-asan'

tsan: setup
	@$(call CONFIGURE,$(BUILD)-tsan,Debug,-DVISTREL_SANITIZE=thread -DVISTREL_BUILD_BENCH=OFF)
	@cmake --build $(BUILD)-tsan -j$(JOBS)
	@cd $(BUILD)-tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1" \
	  ctest --output-on-failure -j$(JOBS) -L threads

# libFuzzer over the V4L2 frame decoder and negotiation (clang), each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: build
	@scripts/fuzz.sh $(BUILD) $(FUZZ_SECONDS)

bench: build
	@scripts/bench.sh $(BUILD)

windows: setup
	@scripts/windows-build.sh

format:
	@git ls-files '*.h' '*.cpp' '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan build-windows build-windows.work
