# Thin wrapper over CMake. Every target first makes sure the Debian packages are there.
BUILD_DIR ?= build
WINDOWS_BUILD_DIR ?= build-windows
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# The tests speak to 127.0.0.1 alone, and start their own proxies where they need one: a proxy the
# machine's environment names must not carry their requests.
WITHOUT_PROXY := env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy -u NO_PROXY

.PHONY: all deps configure build test demo bench clean windows windows-test windows-ctest

all: build

deps:
	@scripts/install-deps.sh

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

windows-test: windows
	$(MAKE) --no-print-directory windows-ctest

windows-ctest:
	cd $(WINDOWS_BUILD_DIR) && $(WITHOUT_PROXY) WINEDEBUG=-all xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
		ctest --output-on-failure

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR)
