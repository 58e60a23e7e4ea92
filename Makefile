# Lumivue: `make demo` installs, builds and plays the demo show; `make test` installs, builds
# and runs every test headless.

BUILD ?= build
JOBS ?= $(shell nproc)
# ccache, when installed, keeps rebuilds of several build folders quick.
CCACHE := $(shell command -v ccache 2>/dev/null)
CMAKE_FLAGS ?= $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
WERROR ?= $(if $(CI),ON,OFF)

DEBIAN_PACKAGES = build-essential cmake ninja-build pkg-config \
  qt6-base-dev qt6-image-formats-plugins libgl-dev libzip-dev libgtest-dev libgmock-dev libbenchmark-dev \
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libswscale-dev libsdl2-dev \
  zlib1g-dev libturbojpeg0-dev libmagick++-6.q16-dev libmagickcore-6.q16-6-extra \
  libmpv-dev libxcb1-dev libxcb-screensaver0-dev dbus-daemon \
  file netpbm python3 python3-jsonschema zip unzip imagemagick ffmpeg sox xvfb xauth fonts-liberation2 fonts-dejavu-core \
  clang-14 clang-format-14 libclang-rt-14-dev \
  desktop-file-utils shared-mime-info libglib2.0-bin xdg-utils libfile-mimeinfo-perl man-db groff \
  bash-completion dpkg-dev lintian \
  qt6-wayland weston \
  libzstd-dev zstd debootstrap chromium python3-websocket

.PHONY: all deps deps-arm64 build portable test-portable test test-shuffled test-tsan test-asan test-clang \
  test-cluster test-arm64 test-web fuzz demo bench clean format format-check install package

all: build

# Installs the Debian packages the project needs (once; later runs find them installed).
# $(call install_missing,PACKAGES): the shell commands that install those not installed yet.
install_missing = missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -z "$$missing" ]; then echo "deps: all packages installed"; exit 0; fi; \
	if [ "$$(id -u)" -ne 0 ]; then \
	  echo "deps: missing packages; run as root:"; \
	  echo "  apt-get update && apt-get install -y $$missing"; exit 1; \
	fi; \
	echo "deps: installing $$missing"; \
	apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing

deps:
	@$(call install_missing,$(DEBIAN_PACKAGES))

# Each build folder is configured from its preset in CMakePresets.json (default, tsan, asan,
# clang, fuzz, arm64); the folder, the warnings-as-errors switch and CMAKE_FLAGS come from here.
$(BUILD)/build.ninja:
	cmake --preset default -B $(BUILD) -DLUMIVUE_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS)

# The exported web page in headless Chromium, driven over its DevTools protocol (Debian's python3
# and its websocket module; the browser is LUMIVUE_CHROMIUM or chromium on the PATH).
PYTHON3 ?= /usr/bin/python3
test-web: deps build
	QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
	  $(PYTHON3) tests/web/page_test.py --lumivue $(BUILD)/app/lumivue

# Every test binary whole, its cases in a random order (the seed is printed), so that no case
# relies on what an earlier one left behind.
test-shuffled: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy GTEST_SHUFFLE=1 \
	  ctest -C Shuffled -L shuffled --output-on-failure -j $(JOBS)

# The sound and base tests under ThreadSanitizer, in their own build folder (only those two
# targets are built, so it stays quick).
TSAN_BUILD ?= build-tsan
test-tsan: deps
	cmake --preset tsan -B $(TSAN_BUILD) -DLUMIVUE_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target sound_tests base_tests
	cd $(TSAN_BUILD) && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy TSAN_OPTIONS=halt_on_error=1 \
	  ctest -C Shuffled -L shuffled -R '^(sound|base)_tests$$' --output-on-failure

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own build folder.
# Warnings stay warnings there: gcc's -Warray-bounds misfires on instrumented code.
ASAN_BUILD ?= build-asan
test-asan: deps
	cmake --preset asan -B $(ASAN_BUILD) -DLUMIVUE_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The tree built with clang as well, warnings as errors in CI, and its whole suite run.
CLANG_BUILD ?= build-clang
test-clang: deps
	cmake --preset clang -B $(CLANG_BUILD) -DLUMIVUE_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS)

# The tree cross-built for aarch64 (cmake/aarch64-linux-gnu.cmake: Debian's cross compiler and
# the arm64 libraries installed beside the host's) and its whole suite run under qemu-user,
# registered with binfmt_misc so that tests can start the aarch64 program too. qemu-user now and
# then crashes a program of many threads (one run in several, never the same test): a test that
# fails is run once more, and fails if it fails again.
ARM64_BUILD ?= build-arm64
DEBIAN_PACKAGES_ARM64 = g++-aarch64-linux-gnu qemu-user-static \
  qt6-base-dev:arm64 qt6-wayland:arm64 libgl-dev:arm64 libzip-dev:arm64 libgtest-dev:arm64 \
  libgmock-dev:arm64 libavformat-dev:arm64 libavcodec-dev:arm64 libswresample-dev:arm64 \
  libavutil-dev:arm64 libswscale-dev:arm64 libsdl2-dev:arm64 zlib1g-dev:arm64 libturbojpeg0-dev:arm64 \
  libxcb1-dev:arm64 libxcb-screensaver0-dev:arm64 libmagickcore-6-arch-config:arm64 \
  libmagickcore-6.q16-6:arm64 libmagickcore-6.q16-6-extra:arm64 libjack0:arm64 libmpv2:arm64 \
  libmng1:arm64 libtiff6:arm64 libwebp7:arm64 libwebpdemux2:arm64 libwebpmux3:arm64 libzstd-dev:arm64
# These cannot be installed beside their amd64 versions: unpacked into the build folder
# instead, for their pkg-config files, headers and Qt plugins.
ARM64_UNPACKED_PACKAGES = libmagickcore-6.q16-dev:arm64 libmpv-dev:arm64 qt6-image-formats-plugins:arm64
ARM64_UNPACKED = $(abspath $(ARM64_BUILD))/unpacked
# What qemu sets for every emulated program (tools/qemu_user_compat.cpp says why).
ARM64_QEMU_ENV = LD_PRELOAD=$(abspath $(ARM64_BUILD))/tools/libqemu_user_compat.so,QT_PLUGIN_PATH=$(ARM64_UNPACKED)/usr/lib/aarch64-linux-gnu/qt6/plugins

deps-arm64: deps
	@if ! dpkg --print-foreign-architectures | grep -qx arm64; then \
	  if [ "$$(id -u)" -ne 0 ]; then echo "deps-arm64: run as root: dpkg --add-architecture arm64"; exit 1; fi; \
	  dpkg --add-architecture arm64 && apt-get update -qq; \
	fi
	@$(call install_missing,$(DEBIAN_PACKAGES_ARM64))
	@if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then \
	  if [ "$$(id -u)" -ne 0 ]; then echo "deps-arm64: run as root to register qemu-aarch64 with binfmt_misc"; exit 1; fi; \
	  mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc; \
	  cat /usr/lib/binfmt.d/qemu-aarch64.conf > /proc/sys/fs/binfmt_misc/register; \
	fi

$(ARM64_UNPACKED)/.unpacked:
	rm -rf $(ARM64_UNPACKED) $(ARM64_BUILD)/debs && mkdir -p $(ARM64_BUILD)/debs $(ARM64_UNPACKED)
	cd $(ARM64_BUILD)/debs && apt-get download -qq $(ARM64_UNPACKED_PACKAGES)
	for deb in $(ARM64_BUILD)/debs/*.deb; do dpkg-deb -x $$deb $(ARM64_UNPACKED); done
	# Only the headers are used (the library is bound on first use): the private requirements
	# would all have to be installed for arm64.
	sed -i '/^Requires.private/d' $(ARM64_UNPACKED)/usr/lib/aarch64-linux-gnu/pkgconfig/mpv.pc
	touch $@

test-arm64: deps-arm64 $(ARM64_UNPACKED)/.unpacked
	cmake --preset arm64 -B $(ARM64_BUILD) -DLUMIVUE_UNPACKED=$(ARM64_UNPACKED) \
	  -DLUMIVUE_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	cd $(ARM64_BUILD) && QEMU_SET_ENV=$(ARM64_QEMU_ENV) QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS) --repeat until-pass:2

# The libFuzzer targets of fuzz/ (clang, every library instrumented), each run FUZZ_SECONDS on a
# corpus seeded from the tests' files, FUZZ_JOBS at once; fails on any finding (fuzz/README.md).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS = fuzz_show_file fuzz_document fuzz_caption fuzz_picture fuzz_archive fuzz_launcher
fuzz: deps
	cmake --preset fuzz -B $(FUZZ_BUILD) -DLUMIVUE_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS) make_seeds
	fuzz/make_corpus.sh $(FUZZ_BUILD)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# Builds the demo show (demo/make_demo.sh: pictures drawn with ImageMagick, sounds made with
# sox, the show file written by build/tools/make_demo_show), packs it into a free-standing show
# and plays it: under Xvfb when there is no display.
DEMO = $(BUILD)/demo
DEMO_PICTURES = welcome blend block circle diagonal drip fuse push radial slide wipe interlaced \
  roll waterfall
DEMO_FILES = $(DEMO_PICTURES:%=$(DEMO)/%.jpg)
demo: deps build portable
	demo/make_demo.sh $(BUILD)/tools/make_demo_show $(DEMO)
	$(BUILD)/app/lumivue pack --show $(DEMO)/Demo.sho $(DEMO)/Music.wav $(DEMO)/Chime.wav \
	  $(DEMO_FILES) -o $(BUILD)/LumivueDemo
	$(BUILD)/app/lumivue export $(BUILD)/LumivueDemo -o $(DEMO)/Demo.mp4 --size 1280x720
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD)/LumivueDemo; \
	else echo "demo: no display, playing under Xvfb"; xvfb-run -a -s "-screen 0 1280x800x24" $(BUILD)/LumivueDemo; fi

# The portable runtime (runtime/): the head that free-standing shows begin with by default.
portable: build
	cmake --build $(BUILD) --target portable

# The demo packed with the portable runtime, played in minimal Debian 11, 12 and 13 roots
# (made once with debootstrap, kept in $(BUILD)/portable-roots) and on the host; as root.
test-portable: deps portable
	demo/make_demo.sh $(BUILD)/tools/make_demo_show $(DEMO)
	$(BUILD)/app/lumivue pack --runtime portable --show $(DEMO)/Demo.sho $(DEMO)/Music.wav \
	  $(DEMO)/Chime.wav $(DEMO_FILES) -o $(BUILD)/LumivuePortable
	runtime/test_portable.sh $(BUILD) $(BUILD)/LumivuePortable $(BUILD)/app/lumivue

# Installs the program and its desktop files under DESTDIR + PREFIX.
PREFIX ?= /usr/local
DESTDIR ?=
install: portable
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Writes the Debian package $(BUILD)/lumivue_VERSION_ARCH.deb.
package: deps portable
	cd $(BUILD) && cpack -G DEB

# `lumivue migrate` on real schedulers: GNU parallel, a Slurm job array on a single-node cluster
# started on localhost (munge and Slurm's daemons, their state in a scratch folder), and the
# Kubernetes Indexed Job's command of deploy/ (tests/cluster/cluster_check.sh). Needs root for
# the daemons.
CLUSTER_PACKAGES = slurm-wlm munge parallel python3-yaml
test-cluster: deps build
	@$(MAKE) --no-print-directory deps DEBIAN_PACKAGES="$(CLUSTER_PACKAGES)"
	QT_QPA_PLATFORM=offscreen LUMIVUE_PROMPT=stderr bash tests/cluster/cluster_check.sh $(BUILD)/app/lumivue

bench: deps build
	@cat bench/README.md

format:
	clang-format-14 -i $$(git ls-files '*.cpp' '*.h')

# Fails when a file differs from .clang-format.
format-check: deps
	clang-format-14 --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
