# The two commands: `make run` and `make test`. Both install what is missing.
BUILD ?= build
CMAKE_FLAGS ?=
NPROC := $(shell nproc)

.PHONY: all deps build run test bench soak fuzz asan package clean

all: build

build:
	scripts/deps.sh run
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(NPROC)

run: build
	./$(BUILD)/kousuan

test:
	scripts/deps.sh test
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(NPROC)
	cd $(BUILD) && ctest --output-on-failure -j $(NPROC)

bench:
	scripts/deps.sh bench
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(NPROC)
	BENCH_PRIORITY=1 bench/run.sh $(BUILD) $(BENCH_FLAGS)

clean:
	rm -rf $(BUILD)

package: build
	scripts/deps.sh build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/kousuan_*.deb
