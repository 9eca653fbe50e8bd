# The front door: `make run` builds and starts a server on a default world,
# `make test` builds everything and passes every test. Both install missing
# Debian packages first.

WORLD ?= worlds/default
ARGS ?=
JOBS ?= $(shell nproc)

DEBIAN_PACKAGES := cmake ninja-build g++ pkg-config clang libclang-rt-14-dev lld \
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev libsodium-dev libzstd-dev \
  nlohmann-json3-dev libboost-dev libssl-dev libpq-dev postgresql libnoise-dev

# The browser client is built with Node and npm (client/); its tests drive
# Debian's chromium. Each is installed only when its command is missing, so
# a Node from elsewhere stays as it is.
DEBIAN_COMMANDS := node:nodejs npm:npm chromium:chromium

SUDO := $(shell [ "$$(id -u)" = "0" ] || echo sudo)

CLIENT_SOURCES := $(shell find client/src client/public client/textures client/build.mjs -type f 2>/dev/null)

.PHONY: all deps configure build client run test bench fuzz clean

all: build

deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	for cp in $(DEBIAN_COMMANDS); do \
	  command -v $${cp%%:*} >/dev/null 2>&1 || missing="$$missing $${cp#*:}"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build/build.ninja:
	cmake --preset default

configure: deps build/build.ninja

build: configure
	cmake --build --preset default -j $(JOBS)

# The browser client, from the npm registry by the committed lock file
# (client/package-lock.json); the server serves client/dist.
CLIENT_DIST := client/dist
CLIENT_MODULES := client/node_modules
CLIENT_INSTALLED := $(CLIENT_MODULES)/.package-lock.json
CLIENT_BUILT := $(CLIENT_DIST)/index.html

$(CLIENT_INSTALLED): client/package-lock.json
	cd client && npm ci --no-audit --no-fund

$(CLIENT_BUILT): $(CLIENT_INSTALLED) $(CLIENT_SOURCES)
	cd client && npm run build

client: deps $(CLIENT_BUILT)

# The server operators run is the optimised build; the sanitizer build in
# build/ is for the tests.
build-release/build.ninja:
	cmake --preset release

run: deps client build-release/build.ninja
	cmake --build --preset release -j $(JOBS) --target tolvane-server tolvane-bot
	build-release/bin/tolvane-server --world $(WORLD) $(ARGS)

# The storage tests run against a throw-away PostgreSQL cluster on a local
# socket; when none can be started they skip, saying why. Comments and docs
# may name only files that exist (tools/check-references.sh).
# The browser tests (label "browser"), which walk and draw in real time,
# run first with nothing beside them; then the fuzz build (clang,
# build-fuzz/) starts in the background at the idle priority, taking the
# processor time the other tests leave, and is ended when they fail.
test: build client
	@tools/check-references.sh
	@tools/check-layers.sh
	@state="$$(mktemp -u $${TMPDIR:-/tmp}/tolvane-test-pg.XXXXXX)"; \
	eval "$$(tools/start-test-postgres.sh start $$state)"; \
	[ -n "$${TOLVANE_TEST_PG:-}" ] && echo "PostgreSQL test server: $$TOLVANE_TEST_PG"; \
	ctest --preset default -L browser -j 1 --no-tests=ignore; rc=$$?; \
	JOBS=$(JOBS) tools/run-fuzz-smoke.sh start; \
	ctest --preset default -LE browser -j $(JOBS) || rc=1; \
	tools/start-test-postgres.sh stop $$state; \
	[ $$rc = 0 ] || tools/run-fuzz-smoke.sh stop; exit $$rc
	build/bin/tolvane-bench --benchmark_min_time=0.001 > build/bench-smoke.txt 2>&1 || (cat build/bench-smoke.txt; tools/run-fuzz-smoke.sh stop; exit 1)
	@! grep "ERROR OCCURRED" build/bench-smoke.txt || (echo "a benchmark could not run (build/bench-smoke.txt)"; tools/run-fuzz-smoke.sh stop; exit 1)
	@echo "benchmarks ran: $$(grep -c -E '^[A-Za-z]' build/bench-smoke.txt) lines (build/bench-smoke.txt)"
	@JOBS=$(JOBS) tools/run-fuzz-smoke.sh
	@echo "make test passed: $$(ctest --preset default -N | sed -n 's/^Total Tests: //p') tests," \
	  "the benchmarks in brief (build/bench-smoke.txt)," \
	  "$$(ls fuzz/*.cpp 2>/dev/null | wc -l) fuzz targets for $${FUZZ_SECONDS:-20} s each (build-fuzz/*.log)"

bench: deps build-release/build.ninja
	cmake --build --preset release -j $(JOBS)
	build-release/bin/tolvane-bench

fuzz: deps
	cmake --preset fuzz && cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build build-release build-fuzz client/dist client/node_modules
