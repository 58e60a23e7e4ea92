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
  file netpbm python3 zip unzip imagemagick ffmpeg sox xvfb xauth fonts-liberation2 fonts-dejavu-core \
  clang-14 clang-format-14 libclang-rt-14-dev \
  desktop-file-utils shared-mime-info libglib2.0-bin xdg-utils libfile-mimeinfo-perl man-db groff \
  bash-completion dpkg-dev lintian \
  qt6-wayland weston \
  libzstd-dev zstd debootstrap

.PHONY: all deps build portable test-portable test test-shuffled test-tsan test-asan test-clang \
  test-cluster fuzz demo bench clean format format-check install package

all: build

# Installs the Debian packages the project needs (once; later runs find them installed).
deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -z "$$missing" ]; then echo "deps: all packages installed"; exit 0; fi; \
	if [ "$$(id -u)" -ne 0 ]; then \
	  echo "deps: missing packages; run as root:"; \
	  echo "  apt-get update && apt-get install -y $$missing"; exit 1; \
	fi; \
	echo "deps: installing $$missing"; \
	apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing

# Each build folder is configured from its preset in CMakePresets.json (default, tsan, asan,
# clang, fuzz); the folder, the warnings-as-errors switch and CMAKE_FLAGS come from here.
$(BUILD)/build.ninja:
	cmake --preset default -B $(BUILD) -DLUMIVUE_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS)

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

# The libFuzzer targets of fuzz/ (clang, every library instrumented), each run FUZZ_SECONDS on a
# corpus seeded from the tests' files, FUZZ_JOBS at once; fails on any finding (fuzz/README.md).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS = fuzz_show_file fuzz_caption fuzz_picture fuzz_archive fuzz_launcher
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
