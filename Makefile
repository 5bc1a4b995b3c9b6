# Thin wrapper over CMake: every target configures what it needs and builds with Ninja.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
DEB_BUILD  ?= build-deb
# Seconds each fuzz target runs for under `make fuzz`.
FUZZ_TIME  ?= 60
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local

# Debian packages the build and the test suites need.
DEPS = cmake ninja-build pkg-config g++ zlib1g-dev libgnutls28-dev gnutls-bin \
       nlohmann-json3-dev \
       libgtest-dev libbenchmark-dev tmux python3 gzip bzip2 xz-utils zstd ttyrec \
       clang libclang-rt-14-dev clang-format

# What `make deb` needs on top of DEPS: Debian's packaging tools, lintian to check the
# result, and man to read the installed page. CI builds no package, so these stay apart.
DEB_DEPS = debhelper dpkg-dev fakeroot lintian man-db

# The version is the program's VERSION_TEXT; the package and its changelog must agree with it.
VERSION = $(shell sed -n 's/^const char VERSION_TEXT\[\] = "\(.*\)";$$/\1/p' src/globals.cpp)
DEB_ARCH = $(shell dpkg --print-architecture)
DEB_FILE = $(DEB_BUILD)/varnel_$(VERSION)_$(DEB_ARCH).deb

.PHONY: all run build test asan bench fuzz install clean deps deb-deps deb deb-test

all: build

# Installs the Debian packages named in $(1) that are missing (as root), or names them.
define install_missing
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing build dependencies; run as root:"; \
	    echo "  apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(DEPS))

deb-deps:
	$(call install_missing,$(DEB_DEPS))

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	./$(BUILD)/varnel $(ARGS)

test: build asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench: | deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF -DVARNEL_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./$(BENCH_BUILD)/varnel_bench

# The libFuzzer targets under fuzz/, built with clang and ASan + UBSan, each run for
# FUZZ_TIME seconds from its seed corpus; findings go to fuzz-findings/.
fuzz: | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DVARNEL_TESTS=OFF -DVARNEL_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	sh fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TIME)

install: build
	cmake --install $(BUILD)

# The Debian package, built by dpkg-buildpackage from debian/ in a copy of the tree under
# $(DEB_BUILD) (its results land beside the copy, never above the checkout), then checked by
# lintian (errors fail the build) and by tests/package/test_deb.sh.
deb: deps deb-deps
	@v=$$(dpkg-parsechangelog -S Version); [ "$$v" = "$(VERSION)" ] || \
	  { echo "debian/changelog is at $$v but VERSION_TEXT is $(VERSION): add an entry"; exit 1; }
	rm -rf $(DEB_BUILD) && mkdir -p $(DEB_BUILD)/varnel-$(VERSION)
	if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
	  git ls-files -z --cached --others --exclude-standard | \
	    tar --null -T - --ignore-failed-read -cf - ; \
	else \
	  tar --exclude=./.git --exclude='./build' --exclude='./build-*' -cf - . ; \
	fi | tar -xf - -C $(DEB_BUILD)/varnel-$(VERSION)
	cd $(DEB_BUILD)/varnel-$(VERSION) && dpkg-buildpackage -b -us -uc -j$(JOBS)
	lintian --fail-on error --display-info $(DEB_FILE)
	sh tests/package/test_deb.sh $(DEB_FILE)
	@echo "built $(DEB_FILE)"

# The package test alone, on the package `make deb` built last.
deb-test: deb-deps
	@[ -f $(DEB_FILE) ] || { echo "no $(DEB_FILE): run make deb first"; exit 1; }
	sh tests/package/test_deb.sh $(DEB_FILE)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
