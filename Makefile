# Thin wrapper over CMake. Every target first makes sure the Debian packages it needs are there: plain make
# only those of the Linux build; demo, windows, package and test add their own (scripts/install-deps.sh).
BUILD_DIR ?= build
WINDOWS_BUILD_DIR ?= build-windows
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# The tests speak to 127.0.0.1 alone, and start their own proxies where they need one: a proxy the
# machine's environment names must not carry their requests.
WITHOUT_PROXY := env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy -u NO_PROXY

.PHONY: all deps configure build test demo bench clean windows windows-test windows-ctest package \
	windows-package

# The purposes of scripts/install-deps.sh that the goals asked for need.
DEPS_FOR := $(sort $(if $(filter demo,$(MAKECMDGOALS)),demo) \
	$(if $(filter windows windows-test windows-package,$(MAKECMDGOALS)),windows) \
	$(if $(filter package,$(MAKECMDGOALS)),package) \
	$(if $(filter test bench,$(MAKECMDGOALS)),test))

all: build

deps:
	@scripts/install-deps.sh $(DEPS_FOR)

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Both programs: the Linux tests, then the Windows ones under Wine.
test: build windows
	cd $(BUILD_DIR) && $(WITHOUT_PROXY) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory windows-ctest

demo: build
	scripts/demo.sh $(BUILD_DIR)

bench: build
	scripts/bench.sh $(BUILD_DIR)

# The Windows program, cross-built with mingw-w64; its tests run under Wine on a display from Xvfb.
windows: deps
	cmake -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

# The Debian package, build/morvelt-actual_VERSION_amd64.deb.
package: build
	cmake --build $(BUILD_DIR) --target package

# The Windows program's zip, build-windows/MorvelT_actual-VERSION-win64.zip.
windows-package: windows
	cmake --build $(WINDOWS_BUILD_DIR) --target windows_package

windows-test: windows
	$(MAKE) --no-print-directory windows-ctest

windows-ctest:
	cd $(WINDOWS_BUILD_DIR) && $(WITHOUT_PROXY) WINEDEBUG=-all xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
		ctest --output-on-failure

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR)
