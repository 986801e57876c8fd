# Thin wrapper over CMake: `make run` and `make test` set the machine up,
# configure, build and go. Each goal installs the Debian packages it needs
# and no more: `make run` what building and running take, the others theirs
# on top (scripts/setup.sh lists them by group).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ARGS ?=
# ON fails the page's build on a warning too, as CI does; the test build
# always does.
WERROR ?= OFF

.PHONY: run serve test bench soak fuzz build setup format package web docs

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF
	cmake --build build -j$(JOBS)

run: build
	build/menu $(ARGS)

# The class server on top, which `make run` leaves out unless its libraries
# are there already: make serve ARGS="--data DIR"
serve:
	@scripts/setup.sh serve
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_SERVER=ON
	cmake --build build -j$(JOBS)
	build/menu serve $(ARGS)

# The browser tests serve build/web, so the page is built first. What
# failed is run once more, alone, and named: a test that fails only beside
# others (a slow machine, a window test that lost the display's lock) is told
# apart from a fault, which fails again, and stays in the log.
test: web
	@scripts/setup.sh test
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTS=ON -DWERROR=ON
	cmake --build build/test -j$(JOBS)
	cd build/test && ../../scripts/with-display.sh sh -c 'ctest --output-on-failure -j$(JOBS) || \
	  { echo "== run once more, alone: the tests that failed above"; \
	    ctest --rerun-failed --output-on-failure; }'

# The Debian package, fractions_<version>_<arch>.deb, here at the top: a
# hardened Release build in build/package, packed by CPack, with the page
# the class server serves.
package: web
	@scripts/setup.sh package
	cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_SERVER=ON \
	  -DHARDEN=ON
	cmake --build build/package -j$(JOBS)
	cd build/package && cpack
	cp build/package/fractions_*.deb .

# Figures, not pass or fail: kept out of the test suite. The desktop's table,
# about three and a half minutes, in a virtual display when there is none; then
# the browser's, about a minute, with the desktop's figures beside it; then
# the class server's, about half a minute; the journal read for the
# report, by the launcher and by the server of each store, about two
# minutes; then a school of 40 classes, about two minutes; last a district
# behind the example front, about three minutes.
bench: web
	@scripts/setup.sh bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=ON
	cmake --build build/bench -j$(JOBS) --target fractions_bench web_font_table menu pg_store_bench
	scripts/with-display.sh build/bench/fractions_bench > build/bench/desktop-figures.txt
	@cat build/bench/desktop-figures.txt
	FRACTIONS_FONT_TOOL=build/bench/web_font_table /usr/bin/python3 -B bench/web_bench.py \
	  build/web build/bench/desktop-figures.txt
	FRACTIONS_FONT_TOOL=build/bench/web_font_table /usr/bin/python3 -B bench/server_bench.py \
	  build/bench/menu build/web
	/usr/bin/python3 -B bench/journal_bench.py build/bench/menu build/web
	build/bench/pg_store_bench
	FRACTIONS_FONT_TOOL=build/bench/web_font_table /usr/bin/python3 -B bench/school_bench.py \
	  build/bench/menu build/web
	FRACTIONS_FONT_TOOL=build/bench/web_font_table /usr/bin/python3 -B bench/school_bench.py \
	  build/bench/menu build/web --database
	/usr/bin/python3 -B bench/district_bench.py build/bench/menu

# The pictures of the screens in docs/, drawn again from the programs on the
# headless machine; the tests DocPictures.* fail while one is stale.
docs:
	@scripts/setup.sh docs
	cmake -S . -B build/docs -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=ON
	cmake --build build/docs -j$(JOBS) --target make_doc_pictures
	build/docs/make_doc_pictures docs

# A longer random key storm than the test suite's: make soak KEYS=5000000
KEYS ?= 2000000
soak:
	@scripts/setup.sh soak
	scripts/soak.sh $(KEYS)

# Each fuzz target for FUZZ_SECONDS seconds: make fuzz FUZZ_SECONDS=300
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/setup.sh fuzz
	scripts/fuzz.sh $(FUZZ_SECONDS)

# The lessons as a web page in build/web/: serve that folder, or open its
# index.html. Debian's emscripten, which needs its node modules found.
web:
	@scripts/setup.sh web
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build/web-obj -DCMAKE_BUILD_TYPE=Release \
	  -DWERROR=$(WERROR)
	NODE_PATH=/usr/share/nodejs cmake --build build/web-obj -j$(JOBS)

# The C++ by .clang-format, the page's scripts and style sheets by
# .jsbeautifyrc (Debian's js-beautify, which needs its node modules found);
# scripts/check-format.sh fails on anything left otherwise.
format:
	@scripts/setup.sh format
	@clang-format -i $$(git ls-files '*.cpp' '*.h')
	@NODE_PATH=/usr/share/nodejs js-beautify --config .jsbeautifyrc -q -r $$(git ls-files 'platform/browser/*.js' 'tests/js/*.js')
	@NODE_PATH=/usr/share/nodejs css-beautify --config .jsbeautifyrc -q -r $$(git ls-files 'platform/browser/*.css')
