# make run   installs what is missing, builds and starts Brisko
# make test  installs what is missing, builds and runs every test
# make package builds the Debian package brisko_<version>_<arch>.deb in the build folder
# make bench measures start-up, memory and the cleaning windows against a minimal Qt program
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test package bench screenshot clean format

all: build

deps:
	@tools/install-deps debian-packages.txt

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	tools/with-display $(BUILD)/bin/brisko

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) --timeout 300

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
