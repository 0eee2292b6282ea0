# make run   installs what is missing, builds and starts Brisko (without a display: saves a
#            screenshot of its main window and says where)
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

# Without a display the program is not started invisibly: a screenshot of its main window is
# saved in the build folder instead, and the run ends with a message saying where.
run: build
	@tools/with-display --screenshot $(BUILD)/brisko-main-window.png $(BUILD)/bin/brisko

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
