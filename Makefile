# make run   installs what is missing, builds and starts Brisko (without a display: saves a
#            screenshot of its main window and says where)
# make test  installs what is missing, builds and runs every test
# make package builds the Debian package brisko_<version>_<arch>.deb in the build folder
# make fuzz  runs each fuzz target in fuzz/ for FUZZ_SECONDS (60) seconds
# make bench measures start-up, memory and the cleaning windows against a minimal Qt program
# make test SANITIZE=1 builds and tests with AddressSanitizer and UndefinedBehaviorSanitizer
ifeq ($(SANITIZE),1)
BUILD ?= build-sanitize
CMAKE_OPTIONS += -DBRISKO_SANITIZE=ON
# A finding fails the test that made it; suppressions only for faults inside other libraries.
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/tools/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tools/sanitizer/ubsan.supp
endif
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
# After make clean, the build reuses what ccache kept of the last one.
ifneq ($(shell command -v ccache),)
CMAKE_OPTIONS += -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
endif
JOBS ?= $(shell nproc)
FUZZ_BUILD ?= $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
# make test runs each fuzz target over its corpus and then this long
FUZZ_TEST_SECONDS ?= 5

.PHONY: all deps configure build run test package bench screenshot clean format fuzz fuzz-build

all: build

deps:
	@tools/install-deps debian-packages.txt

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_OPTIONS); fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Without a display the program is not started invisibly: a screenshot of its main window is
# saved in the build folder instead, and the run ends with a message saying where.
run: build
	@tools/with-display --screenshot $(BUILD)/brisko-main-window.png $(BUILD)/bin/brisko

test: build fuzz-build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) --timeout 300
	FUZZ_SEED=1 fuzz/run $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS)

# The fuzz targets are built apart, with clang, from the parsers' sources only.
fuzz-build: deps
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja; fi
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

package: build
	cmake --build $(BUILD) --target package

bench: deps
	BUILD=$(BUILD) bench/run

screenshot: build
	tools/screenshot $(BUILD)/bin docs/main-window.png
	tools/screenshot-about $(BUILD)/bin docs
	ctest --test-dir $(BUILD) -R '^test_installed_program$$' --output-on-failure
	cp $(addprefix $(BUILD)/tests/screenshots/,clean-mouse.png update-window.png update-checked.png) docs/

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf $(BUILD)
