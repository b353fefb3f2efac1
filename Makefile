# make          builds the tools (and the tests, when GoogleTest is there)
# make test     builds and runs every test (needs GoogleTest), warnings as errors
#               (every target: as many jobs as make -jN or JOBS=N says, else one a core)
# make demo     builds hakobu alone and sends the sample files to the built-in virtual organiser
# make dos      builds the DOS program, build/dos/HAKOBU.COM
# make bench    builds and runs the benchmarks, one "name: value unit" line per figure
# make install  installs the tools, their manual pages, HAKOBU.COM, WAIT.COM, the samples and
#               the docs under $(DESTDIR)$(PREFIX), as the Debian package does
# make deb      build/hakobu_VERSION_ARCH.deb: the same files under /usr (needs dpkg-dev and file)
# make sanitize builds everything with ASan and UBSan in build-sanitize and runs every test
# make fuzz     builds the fuzz targets with clang's libFuzzer in build-fuzz and runs
#               each for FUZZ_SECONDS (default 300)
# make windows  cross-builds build-win/hakobu.exe and hakobu-capture.exe (mingw-w64)
# make windows-zip  build-win/hakobu-windows.zip: the programs, the samples, README-Windows.txt
# make windows-test  the Windows build's unit tests under wine, then the table that
#               drives hakobu.exe under wine against the Linux build (needs make test's build)
BUILD := build
SANITIZE_BUILD := build-sanitize
FUZZ_BUILD := build-fuzz
WINDOWS_BUILD := build-win
# The wine prefix of the Windows tests: made once, its first start is slow.
export WINEPREFIX := $(abspath $(WINDOWS_BUILD))/wine-prefix
export WINEDEBUG := -all
FUZZ_SECONDS := 300
# Parallel jobs for the builds and ctest: JOBS=N or make -jN; the machine's
# core count when neither is given (or JOBS is empty, or -j has no number).
# They get the number itself, not this make's job server. Deferred: make
# puts -jN into MAKEFLAGS only once the makefile is read.
JOBS ?=
BUILD_JOBS = $(or $(JOBS),$(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(shell nproc 2>/dev/null || echo 2))
unexport MAKEFLAGS
PREFIX := /usr/local
DESTDIR :=
TOOLS := hakobu hakobu-organiser hakobu-capture
# Extra cmake arguments for the configure, e.g. CMAKE_FLAGS=-DHAKOBU_TESTS=OFF.
CMAKE_FLAGS :=
# The stamp appears only when a configure has succeeded, so a failed one is
# simply run again next time.
CONFIGURED := $(BUILD)/.configured

.PHONY: all build dos test demo bench install deb sanitize fuzz windows windows-zip windows-test clean

all: build

$(CONFIGURED):
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	touch $@

build: $(CONFIGURED)
	cmake --build $(BUILD) -j $(BUILD_JOBS)

dos: $(CONFIGURED)
	cmake --build $(BUILD) --target dos -j $(BUILD_JOBS)

test: $(CONFIGURED)
	@# Without GoogleTest the build goes back to AUTO, so that make and make demo still work.
	@# The tests' build treats warnings as errors; a plain make does not.
	grep -q '^HAKOBU_TESTS:STRING=ON$$' $(BUILD)/CMakeCache.txt && grep -q '^HAKOBU_WERROR:BOOL=ON$$' $(BUILD)/CMakeCache.txt \
		|| cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DHAKOBU_TESTS=ON -DHAKOBU_WERROR=ON \
		|| { cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DHAKOBU_TESTS=AUTO >/dev/null; echo "make test needs GoogleTest (libgtest-dev) and Unicorn (libunicorn-dev)"; exit 1; }
	cmake --build $(BUILD) -j $(BUILD_JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(BUILD_JOBS)

demo: $(CONFIGURED)
	cmake --build $(BUILD) -j $(BUILD_JOBS) --target hakobu
	./samples/demo.sh $(BUILD)

bench: $(CONFIGURED)
	cmake --build $(BUILD) -j $(BUILD_JOBS) --target benchmarks
	@for b in $(BUILD)/bench_*; do "$$b" || exit 1; done

install: $(CONFIGURED)
	cmake --build $(BUILD) -j $(BUILD_JOBS) --target $(TOOLS) dos docs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb: $(CONFIGURED)
	cmake --build $(BUILD) -j $(BUILD_JOBS) --target $(TOOLS) dos docs
	cd $(BUILD) && cpack -G DEB

sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DHAKOBU_SANITIZE=ON -DHAKOBU_TESTS=ON -DHAKOBU_WERROR=ON
	cmake --build $(SANITIZE_BUILD) -j $(BUILD_JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(BUILD_JOBS)

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DHAKOBU_FUZZ=ON -DHAKOBU_TESTS=OFF -DHAKOBU_WERROR=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(BUILD_JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

$(WINDOWS_BUILD)/.configured:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	touch $@

windows: $(WINDOWS_BUILD)/.configured
	cmake --build $(WINDOWS_BUILD) -j $(BUILD_JOBS) --target hakobu hakobu-capture

windows-zip: $(WINDOWS_BUILD)/.configured
	cmake --build $(WINDOWS_BUILD) -j $(BUILD_JOBS) --target windows-zip

# Warnings are errors here, as in make test. A new prefix is let settle
# (wineboot leaves processes updating it; a test started meanwhile can fail
# to start at all). wineserver then stays up (-p), so that each run starts at
# once and a piped run's output ends when the program does. Its own output
# goes to a log: it takes a pty used as a COM port for its controlling
# terminal, and prints every object it holds when that pty hangs up.
windows-test: $(WINDOWS_BUILD)/.configured
	cmake -S . -B $(WINDOWS_BUILD) -DHAKOBU_WERROR=ON
	cmake --build $(WINDOWS_BUILD) -j $(BUILD_JOBS) --target hakobu hakobu-capture windows_tests
	test -d $(WINEPREFIX) || { wineboot -i && wineserver -w; }
	wineserver -p60 >$(WINDOWS_BUILD)/wineserver.log 2>&1 || true
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(BUILD_JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(BUILD_JOBS) -L windows
	wineserver -k || true

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
