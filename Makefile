# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD := build
SANITIZE_BUILD := build-sanitize
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 10
FUZZ_PARALLEL ?= 4
# End-to-end tests mostly wait on real time, so many run side by side.
E2E_JOBS ?= 8

PREFIX ?= /usr/local

.PHONY: run test setup setup-run build build-programs build-sanitize configure-fuzz build-fuzz \
	unit e2e sanitize fuzz bench format format-check tidy install package clean \
	unit-run e2e-run sanitize-unit-run sanitize-e2e-run lane-checks tidy-run fuzz-run

setup:
	@tools/setup.sh test

setup-run:
	@tools/setup.sh run

# Everything, tests and benchmarks included.
build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_WERROR=ON \
		-DMORVEX_TESTS=ON -DMORVEX_BENCHMARKS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The two programs only, with only what they need installed. A build folder that `make
# build` configured keeps its tests; a new one is configured without them.
build-programs: setup-run
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) >/dev/null; else \
		cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_WERROR=ON \
		-DMORVEX_TESTS=OFF -DMORVEX_BENCHMARKS=OFF >/dev/null; fi
	@cmake --build $(BUILD) -j $(JOBS) --target morvex morvex-sim

run: build-programs
	@$(BUILD)/bin/morvex --simulate

# `make install PREFIX=/opt/morvex`: programs, manual pages, bash completion, examples.
install: build-programs
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the programs in $(BUILD)/, its dependencies read off the programs.
package: build-programs
	@tools/setup.sh package
	@cd $(BUILD) && cpack -G DEB

unit: build
	@$(MAKE) --no-print-directory unit-run

e2e: build
	@$(MAKE) --no-print-directory e2e-run

build-sanitize: setup
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
		-DMORVEX_SANITIZE=ON -DMORVEX_WERROR=ON -DMORVEX_BENCHMARKS=OFF >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# Any sanitizer report ends the program with a failing status; the end-to-end tests also
# collect the reports of the programs they start (tests/e2e/sanitizer_reports.cpp).
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:exitcode=86 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86

sanitize: build-sanitize
	@$(MAKE) --no-print-directory sanitize-unit-run sanitize-e2e-run

configure-fuzz: setup
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DMORVEX_FUZZ=ON -DMORVEX_TESTS=OFF -DMORVEX_BENCHMARKS=OFF >/dev/null

build-fuzz: configure-fuzz
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: build-fuzz
	@$(MAKE) --no-print-directory fuzz-run

fuzz-run:
	@tools/run-fuzzers.sh $(FUZZ_BUILD)/bin $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

bench: build
	@if [ -x $(BUILD)/bin/morvex_benchmarks ]; then $(BUILD)/bin/morvex_benchmarks; fi

# `make test`: the format check first (seconds), then the three builds, then the unit tests
# of the build and of the sanitizer build one after the other (some of them keep real time,
# so they get the machine to themselves), then three lanes side by side: the end-to-end
# tests of each build, which mostly wait on real time, and the tidy check and the fuzzers
# at a lower priority. Output is grouped by lane.
test: format-check build build-sanitize build-fuzz configure-fuzz
	@$(MAKE) --no-print-directory unit-run sanitize-unit-run
	@$(MAKE) --no-print-directory -O -j 3 e2e-run sanitize-e2e-run lane-checks

unit-run:
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 -LE e2e

e2e-run:
	@cd $(BUILD) && ctest --output-on-failure -j $(E2E_JOBS) --timeout 600 -L e2e

sanitize-unit-run:
	@cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 300 -LE e2e

sanitize-e2e-run:
	@cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(E2E_JOBS) --timeout 600 -L e2e

lane-checks:
	@nice -n 10 $(MAKE) --no-print-directory tidy-run fuzz-run

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: setup
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# clang-tidy (.clang-tidy) on every C++ source, a file a process, with the compile commands of
# the build that compiles it: the fuzz targets are only in the fuzz build's. A file with
# findings prints them whole; clean files print nothing.
# Folders left out, if any (make tidy TIDY_SKIP=folder/ leaves one out).
TIDY_SKIP ?=
TIDY_ONE = out=$$(clang-tidy -p "$$0" --quiet "$$1" 2>&1) || \
	{ printf "%s\n" "$$out" | grep -v " generated\.$$"; exit 1; }

tidy: build configure-fuzz
	@$(MAKE) --no-print-directory tidy-run

tidy-run:
	@git ls-files '*.cpp' ':!tests/fuzz/' $(TIDY_SKIP:%=':!%') | \
		xargs -P $(JOBS) -n 1 sh -c '$(TIDY_ONE)' $(BUILD)
	@git ls-files 'tests/fuzz/*.cpp' | xargs -P $(JOBS) -n 1 sh -c '$(TIDY_ONE)' $(FUZZ_BUILD)

clean:
	@rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
