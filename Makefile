# make run    installs what running needs, builds the program alone and starts the simulator
# make test   installs what is missing, builds and runs every test (plain, ASan+UBSan, TSan, Windows under wine)
# make test-windows  builds the layers below the application for Windows (mingw-w64) and runs their tests under wine
# make windows  builds Qt for Windows once (into ~/.cache/qvs-sim, about an hour the first time), then the whole
#               program for Windows: dist/qvs-sim-<version>-win64.zip and dist/qvs-sim-<version>-setup.exe
# make test-windows-app  installs that installer in a throw-away wine prefix on a virtual display, runs the
#               program there (console, headless on a COM port, HTTP, the window) and uninstalls it
# make bench  builds and runs the benchmarks
# make package  builds the Debian package build-package/qvs-sim_<version>-<revision>_<arch>.deb
#               (a Release build of the program alone, with Debian's hardening flags)
# make fuzz   builds the fuzz targets with clang and runs each for FUZZ_SECONDS seconds (default 60)
# make image  builds the container image of the headless simulator (IMAGE, default localhost/qvs-sim:<version>)
#             from a slim Debian and the package, with podman and no registry
# make test-image  builds the image, runs it, polls its line over TCP with qvs-master and drives its HTTP
#             interface, then checks the settings it left on its volume

JOBS ?= $(shell nproc)
BUILD := build
BUILD_ASAN := build-asan
BUILD_TSAN := build-tsan
BUILD_FUZZ := build-fuzz
BUILD_WIN := build-win
BUILD_WIN_APP := build-win-app
VERSION := $(shell awk '/^project.qvs-sim / {print $$3; exit}' CMakeLists.txt)
BUILD_PACKAGE := build-package
FUZZ_SECONDS ?= 60
IMAGE ?= localhost/qvs-sim:$(VERSION)
# podman's runtime and limits for this machine, without touching /etc.
PODMAN_ENV := CONTAINERS_CONF=$(CURDIR)/dist/container/containers.conf
# A compiler cache, where the machine has one, makes the builds of `make test` share their work.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: run test bench package fuzz deps deps-run build test-plain test-asan test-tsan test-windows windows \
	test-windows-app image test-image clean

deps:
	@scripts/install-deps

# Only what building, running and packaging the program needs.
deps-run:
	@scripts/install-deps run

build: deps
	@cmake -S . -B $(BUILD) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVS_PACKAGE_ONLY=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone, in the same folder as the tests' build, so either reuses what the other compiled.
run: deps-run
	@cmake -S . -B $(BUILD) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVS_PACKAGE_ONLY=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target qvs-sim
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		exec $(BUILD)/qvs-sim $(ARGS); \
	else \
		echo "No display found: starting the simulator without a window (qvs-sim --headless)."; \
		exec $(BUILD)/qvs-sim --headless $(ARGS); \
	fi

test: test-plain test-asan test-tsan test-windows

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	@cmake -S . -B $(BUILD_ASAN) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Debug -DQVS_LAYERS=nogui \
		-DQVS_SANITIZE=address,undefined >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

test-tsan: deps
	@cmake -S . -B $(BUILD_TSAN) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Debug -DQVS_LAYERS=comm \
		-DQVS_SANITIZE=thread >/dev/null
	@cmake --build $(BUILD_TSAN) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS)

# Wine runs headless in a throw-away prefix; no installer dialogs (mono, gecko), no debug chatter.
test-windows: deps
	@cmake -S . -B $(BUILD_WIN) $(LAUNCHER) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_WIN) -j $(JOBS)
	@prefix=$$(mktemp -d "$${TMPDIR:-/tmp}/qvs-wine-XXXXXX") && \
	export WINEPREFIX="$$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= WAYLAND_DISPLAY= && \
	wineboot --init >/dev/null 2>&1; \
	ctest --test-dir $(BUILD_WIN) --output-on-failure -j $(JOBS); status=$$?; \
	wineserver --kill >/dev/null 2>&1; rm -rf "$$prefix"; exit $$status

# Not part of `make test`: the first Qt build takes long. The second call of the script only names the
# finished Qt's folder.
windows:
	@scripts/install-deps windows
	@scripts/build-qt-windows
	@qt=$$(scripts/build-qt-windows | tail -n 1) && \
	cmake -S . -B $(BUILD_WIN_APP) $(LAUNCHER) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQVS_WINDOWS_APP=ON \
		-DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$$qt" -DQT_HOST_PATH=/usr >/dev/null
	@cmake --build $(BUILD_WIN_APP) -j $(JOBS) --target windows_dist

# The system's Python, which has the system's PIL for the screenshots (another Python on the PATH may not).
test-windows-app: windows
	/usr/bin/python3 tests/windows/app_test.py dist/qvs-sim-$(VERSION)-setup.exe --screenshots $(BUILD_WIN_APP)/screenshots

bench: build
	@bench/run-all $(BUILD)

package: deps-run
	@cmake -S . -B $(BUILD_PACKAGE) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release -DQVS_PACKAGE_ONLY=ON >/dev/null
	@cmake --build $(BUILD_PACKAGE) -j $(JOBS)
	@cd $(BUILD_PACKAGE) && cpack -G DEB
# Not part of `make test`: a fuzzing run takes minutes and finds new inputs every time.
fuzz: deps
	@cmake -S . -B $(BUILD_FUZZ) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVS_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@scripts/run-fuzz $(BUILD_FUZZ)/fuzz $(FUZZ_SECONDS)

# Not part of `make test`: it downloads a Debian base from the mirror and needs podman.
image: package
	@scripts/install-deps image
	@$(PODMAN_ENV) scripts/build-image $$(ls -t $(BUILD_PACKAGE)/qvs-sim_*.deb | head -n 1) $(IMAGE)

# The system's Python: the test uses its standard library only. qvs-master is the package build's.
test-image: image
	$(PODMAN_ENV) /usr/bin/python3 tests/image/image_test.py $(IMAGE) $(BUILD_PACKAGE)/qvs-master

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_WIN) $(BUILD_WIN_APP) $(BUILD_FUZZ) $(BUILD_PACKAGE)
