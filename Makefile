# make        builds build/hakobu and the tests
# make test   builds and runs every test
# make demo   sends the sample transfer files to the built-in virtual organiser
# make dos    builds the DOS program, build/dos/HAKOBU.COM
# make bench  runs the benchmarks, one "name: value unit" line per figure
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build dos test demo bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

dos: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target dos -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	./samples/demo.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench_*; do "$$b" || exit 1; done

clean:
	rm -rf $(BUILD)
