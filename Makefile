# Gridlume: `make run` builds and starts the program, `make test` builds and runs every test.
# Both install what they need on a Debian 12 machine first. `make help` lists every target.

BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
CLANG_DIR ?= build-clang
WINDOWS_DIR ?= build-windows
RELEASE_DIR ?= build-release
PREFIX ?= /usr/local
WINDOWS_SOURCES ?= $(WINDOWS_DIR)-sources
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIDLUME_WERROR=ON
RELEASE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIDLUME_WERROR=ON

.PHONY: all help deps build program run test test-release test-unit test-tsan test-fuzz \
  test-thread-safety windows test-windows release test-package bench bench-windows install clean

all: build

help:
	@echo "make run              build the program and the simulator (Release, $(RELEASE_DIR)/) and start it"
	@echo "make test             every test stage, each run whatever the others did, then a summary"
	@echo "                      (GRIDLUME_SKIP_STAGES='windows tsan' skips stages)"
	@echo "make build            everything for development: program, tests, benchmarks ($(BUILD_DIR)/)"
	@echo "make test-unit        the tests of $(BUILD_DIR)/: unit and integration (ctest)"
	@echo "make test-release     everything built in Release ($(RELEASE_DIR)/), warnings as errors"
	@echo "make test-tsan        the unit tests under ThreadSanitizer ($(TSAN_DIR)/)"
	@echo "make test-fuzz        20-second fuzz runs ($(FUZZ_DIR)/)"
	@echo "make test-thread-safety  clang's lock analysis ($(CLANG_DIR)/)"
	@echo "make windows          dist/windows/gridlume.exe; make test-windows: its tests under Wine"
	@echo "make release          dist/: the Debian package, the Windows zip, SHA256SUMS"
	@echo "make test-package     make release, then the packages checked as users get them"
	@echo "make bench            the benchmarks"
	@echo "make install          the Release program under PREFIX (now $(PREFIX))"
	@echo "make clean            removes every build folder"
	@echo "The inner loop (one target, one test): see CONTRIBUTING.md."

deps:
	@scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# What users run and install: the program and the simulated controller, a Release build.
$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) $(RELEASE_FLAGS)

program: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target gridlume gridlume-sim

run: program
	$(RELEASE_DIR)/gridlume

# A test stage: everything, tests and benchmarks too, builds in Release without a warning
# (GCC warns of other things at -O3 than at -O2).
test-release: program
	cmake --build $(RELEASE_DIR) -j $(JOBS)

test-unit: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS); status=$$?; \
	  scripts/skipped-tests.sh $(BUILD_DIR); exit $$status

$(TSAN_DIR)/build.ninja:
	cmake -S . -B $(TSAN_DIR) $(CMAKE_FLAGS) -DGRIDLUME_SANITIZE=thread -DGRIDLUME_BENCH=OFF

test-tsan: deps $(TSAN_DIR)/build.ninja
	cmake --build $(TSAN_DIR) -j $(JOBS) --target gridlume_tests
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -L unit; \
	  status=$$?; scripts/skipped-tests.sh $(TSAN_DIR); exit $$status

$(FUZZ_DIR)/build.ninja:
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DGRIDLUME_FUZZ=ON -DGRIDLUME_TESTS=OFF -DGRIDLUME_BENCH=OFF

test-fuzz: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target presets_fuzz osc_fuzz feedback_fuzz actions_fuzz
	ctest --test-dir $(FUZZ_DIR) --output-on-failure -L fuzz

# Clang's thread-safety analysis over the program's code, as errors; and the proof that it
# catches a guarded field read without its lock.
$(CLANG_DIR)/build.ninja:
	CXX=clang++ CC=clang cmake -S . -B $(CLANG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DGRIDLUME_THREAD_SAFETY=ON -DGRIDLUME_TESTS=OFF -DGRIDLUME_BENCH=OFF

test-thread-safety: deps $(CLANG_DIR)/build.ninja
	cmake --build $(CLANG_DIR) -j $(JOBS) --target gridlume_state gridlume_osc gridlume_tray \
	  gridlume_gui gridlume_editor gridlume_process
	ctest --test-dir $(CLANG_DIR) --output-on-failure -L thread-safety

# The program as users install it: the Release build, stripped on installing, under $(PREFIX).
install: program
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

# Windows x86_64: cross-built with mingw-w64 from Debian's sources, tested under Wine.
$(WINDOWS_DIR)/build.ninja:
	scripts/install-deps.sh windows
	scripts/fetch-windows-sources.sh $(abspath $(WINDOWS_SOURCES))
	cmake -S . -B $(WINDOWS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIDLUME_WERROR=ON \
	  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DGRIDLUME_WINDOWS_SOURCES=$(abspath $(WINDOWS_SOURCES)) -DGRIDLUME_BENCH=OFF

windows: $(WINDOWS_DIR)/build.ninja
	scripts/install-deps.sh windows
	scripts/fetch-windows-sources.sh $(abspath $(WINDOWS_SOURCES))
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target gridlume
	mkdir -p dist/windows
	cp $(WINDOWS_DIR)/gridlume.exe dist/windows/gridlume.exe

test-windows: windows
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	tests/windows/with_wine.sh ctest --test-dir $(WINDOWS_DIR) --output-on-failure; status=$$?; \
	  scripts/skipped-tests.sh $(WINDOWS_DIR); exit $$status

# What reaches users, in dist/ and nothing else there (the version is in VERSION).
release: program windows
	scripts/release.sh $(RELEASE_DIR) $(WINDOWS_DIR) dist

test-package: release
	tests/packaging/release_test.sh dist

# Every stage runs, whatever the others did; the summary at the end tells each one's time and
# result, and the status is non-zero when one failed.
test: deps
	@MAKE="$(MAKE)" scripts/test-stages.sh release unit tsan fuzz thread-safety windows package

bench: build
	$(BUILD_DIR)/bench/gridlume_bench
	tests/integration/with_jack.sh $(BUILD_DIR)/bench/gridlume_device_bench
	GRIDLUME_BIN=$(BUILD_DIR)/gridlume X11_PROBE=$(BUILD_DIR)/tests/x11_probe \
	  FAKE_WATCHER=tests/integration/fake_status_notifier_watcher.py MEMORY_MAP=bench/memory_map.py \
	  tests/integration/with_jack.sh tests/integration/with_xvfb.sh dbus-run-session -- \
	  $(BUILD_DIR)/bench/gridlume_program_bench
	GRIDLUME_BIN=$(BUILD_DIR)/gridlume FAKE_WATCHER=tests/integration/fake_status_notifier_watcher.py \
	  JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=gridlume-none \
	  tests/alsa_seq/with_alsa_seq.sh $(BUILD_DIR)/tests/alsa_seq tests/integration/with_xvfb.sh \
	  dbus-run-session -- $(BUILD_DIR)/bench/gridlume_alsa_bench
	FAKE_WATCHER=tests/integration/fake_status_notifier_watcher.py tests/integration/with_xvfb.sh \
	  dbus-run-session -- bench/window_bench.sh $(BUILD_DIR)/gridlume $(BUILD_DIR)/tests/x11_probe \
	  $(BUILD_DIR)/bench/bare_window $(BUILD_DIR)/bench/bare_imgui_window
	$(MAKE) bench-windows

# Press -> LED of gridlume.exe under Wine against a bare WinMM echo, through the tests' MIDI
# driver. Mesa renders on one thread: Wine does not apply the lower priority the Linux program
# gives the window's thread and llvmpipe's, whose threads would otherwise take both cores.
bench-windows: windows
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target wine_midi_bench
	LP_NUM_THREADS=0 GRIDLUME_EXE=$(abspath $(WINDOWS_DIR))/gridlume.exe \
	  BARE_ECHO_EXE=$(abspath $(WINDOWS_DIR))/bench/windows/bare_echo.exe \
	  TEST_MIDI_DRIVER=$(abspath $(WINDOWS_DIR))/tests/winegridlumetest.drv \
	  tests/integration/with_xvfb.sh tests/windows/with_wine.sh \
	  wine $(WINDOWS_DIR)/bench/windows/wine_midi_bench.exe

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) $(TSAN_DIR) $(FUZZ_DIR) $(CLANG_DIR) $(WINDOWS_DIR) $(WINDOWS_SOURCES) dist
