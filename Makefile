# The two commands: `make run` and `make test`. Both install what is missing.
BUILD ?= build
CMAKE_FLAGS ?=
NPROC := $(shell nproc)

.PHONY: all deps configure build run check test load bench bench-latency soak fuzz asan package package-check windows windows-test clean

all: build

# The one configure and the one build of the program, which every target
# below that builds it uses: scripts/deps.sh installs what DEPS names (the
# program's packages unless told), then CMake configures BUILD and builds it.
DEPS = run
BUILD_TYPE = Release
CONFIGURE =
configure:
	scripts/deps.sh $(DEPS)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CONFIGURE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(NPROC)

# The targets below run that build in a make of their own with the packages
# they need (DEPS=MODE of scripts/deps.sh), so that each installs what it
# needs also when several are made at once.

run: build
	./$(BUILD)/kousuan

test:
	$(MAKE) --no-print-directory build DEPS=test
	cd $(BUILD) && ctest --output-on-failure -j $(NPROC)

# The tests labelled check (the core, the records, the school client against
# a fake server, the windows on Qt's offscreen platform), with the build's
# packages alone: no PostgreSQL, X server, Orca, window manager, CUPS or Wine.
check:
	$(MAKE) --no-print-directory build DEPS=build
	cd $(BUILD) && ctest --output-on-failure -j $(NPROC) -L check

# The suite RUNS times with ctest -j 2 beside two CPU hogs (on two CPUs), as a busy CI
# machine runs it; each failure is printed with its log.
RUNS ?= 10
load:
	$(MAKE) --no-print-directory build DEPS=test
	tests/load.sh -n $(RUNS) $(BUILD)

bench:
	$(MAKE) --no-print-directory build DEPS=bench
	BENCH_PRIORITY=1 bench/run.sh $(BUILD) $(BENCH_FLAGS)

# Only the game's key-to-pixel latency beside TuxMath's (bare X and KWin,
# idle and busy; about an hour). LATENCY_FLAGS such as --wm none --load idle.
bench-latency:
	$(MAKE) --no-print-directory build DEPS=bench
	bench/latency.py $(BUILD) $(LATENCY_FLAGS)

FUZZ_SECONDS ?= 60
SOAK_MINUTES ?= 10

# Every test under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
asan:
	$(MAKE) --no-print-directory build DEPS=test BUILD=build-asan BUILD_TYPE=RelWithDebInfo CONFIGURE="-DKOUSUAN_SANITIZE=ON -DKOUSUAN_BENCH=OFF"
	cd build-asan && ctest --output-on-failure -j $(NPROC)

# Each libFuzzer target for FUZZ_SECONDS on a copy of its corpus.
fuzz:
	scripts/deps.sh fuzz
	CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja
	cmake --build build-fuzz -j $(NPROC)
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# Random input in a real X server for SOAK_MINUTES; not part of CI. Each
# run's logs go to a new $(BUILD)/soak.XXXXXX folder, which it names.
soak:
	$(MAKE) --no-print-directory build DEPS=test
	SOAK_OUT=$$(mktemp -d $(BUILD)/soak.XXXXXX) tests/soak/soak.sh $(BUILD)/kousuan $(SOAK_MINUTES)

# Every build-* folder and log, whichever step made it.
clean:
	rm -rf $(BUILD) build-*

# The Debian package, by dpkg-buildpackage in build-deb/ (prints its path);
# ARCH=arm64 cross-builds the arm64 one in build-deb-arm64/.
ARCH ?=
package:
ifeq ($(ARCH),)
	scripts/deps.sh package
	packaging/build_deb.sh build-deb
else
	scripts/deps.sh package roots
	packaging/build_deb.sh build-deb-$(ARCH) $(ARCH)
endif

# The package as a packager checks it: lintian, hardening, a second build
# compared byte by byte, an install into a clean Debian root that starts it.
package-check:
	scripts/deps.sh package-check $(if $(ARCH),roots)
	tests/package/check.sh $(if $(ARCH),--arch $(ARCH))

# The program for 64-bit Windows: a portable zip and an installer in
# build-windows/. The first run builds Qt for Windows (30-40 minutes) and
# caches it under ~/.cache/kousuan; later runs reuse it.
windows:
	scripts/deps.sh windows
	packaging/windows/build.sh build-windows

# The Windows program's tests under Wine.
windows-test: windows
	tests/windows/run.sh build-windows
