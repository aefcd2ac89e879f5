# Front door: `make run` and `make test` are all a fresh machine needs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# `make run`: the main job, the first preset dance with the preset avatar; the video goes to
# the photo library (RUN_ARGS="--output FILE" puts it elsewhere) and its path is printed last.
RUN_DANCE ?= korvane_groove
RUN_AVATAR ?= dorel_qubo_lie
RUN_SOUND = resources/storage/animations/_v1_0_0/sound/$(RUN_DANCE).mp4

.PHONY: all setup configure build run check-run test sanitize sanitize-asan sanitize-tsan bench format format-check clean

all: build

setup:
	@bash scripts/setup

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: setup $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/korvane produce --dance $(RUN_DANCE) --avatar $(RUN_AVATAR) $(RUN_ARGS)

# The same, then ffprobe's view of the video: H.264 720x1280 30 fps + AAC, the sound's
# length, and an avatar that moves.
check-run: build
	@video="$$($(BUILD_DIR)/src/korvane produce --dance $(RUN_DANCE) --avatar $(RUN_AVATAR) $(RUN_ARGS))" && \
	  echo "$$video" && scripts/check-dance-video "$$video" $(RUN_SOUND)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# `make sanitize`: the suite under the sanitizers, each build in a folder of its own (the
# sanitizer builds take several times as long as `make build`, so `make test` leaves them out).
# All of the suite runs under AddressSanitizer + UndefinedBehaviorSanitizer in $(ASAN_DIR); the
# labels whose code runs on several threads run under ThreadSanitizer in $(TSAN_DIR). The
# suppressions in tools/sanitizers cover what libraries built without the sanitizer do on their
# own. A sanitizer matches an entry against every frame of a report, ours too, so an entry names
# no library whose callbacks, threads or objects are ours (a handler of the test servers, an
# object GLib made for us); the label `sanitizers` (tools/sanitizers) checks that such a race
# and such leaks of ours are still reported.
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
# Every label has code on several threads today (render threads, the global queue, the test
# servers, capture sources, detections, Mesa's rasteriser); a new label whose tests run on one
# thread only may stay out of this list.
TSAN_LABELS ?= foundation|video|ui|recorder|partner|dance-screens|avatar-screens|scene|catalogue|avatars|capture|startup|shell|sanitizers
# Left out of the TSan run: three productions in a real window of a TSan-built app take
# minutes there (past the tests' 300 s limit); the ASan run keeps it.
TSAN_EXCLUDE ?= ProductionSheetWindowTest
SANITIZERS_DIR = $(CURDIR)/tools/sanitizers
# The status a process ends with when a sanitizer stops it or reports at its end: one of its
# own, so that a child a test expects to refuse its input with status 1 cannot hide a memory
# error, a leak or a race behind that status.
SANITIZER_EXIT ?= 86
# Release keeps the asserts (main-thread and sequence checks); -g gives the reports their lines.
SANITIZE_BUILD_TYPE ?= Release

sanitize: sanitize-asan sanitize-tsan

# GLib takes its objects' memory from malloc under ASan (G_SLICE=always-malloc): in its slices
# a GObject we never let go would stay reachable, out of LeakSanitizer's sight.
sanitize-asan: setup
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(SANITIZE_BUILD_TYPE) \
	  -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -g" \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -g" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
	  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && \
	  ASAN_OPTIONS=exitcode=$(SANITIZER_EXIT) G_SLICE=always-malloc \
	  LSAN_OPTIONS=suppressions=$(SANITIZERS_DIR)/lsan.supp:print_suppressions=0:exitcode=$(SANITIZER_EXIT) \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=$(SANITIZER_EXIT) \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

sanitize-tsan: setup
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(SANITIZE_BUILD_TYPE) \
	  -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -g" \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -g" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
	  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && \
	  TSAN_OPTIONS=suppressions=$(SANITIZERS_DIR)/tsan.supp:second_deadlock_stack=1:print_suppressions=0:exitcode=$(SANITIZER_EXIT) \
	  ctest --output-on-failure -j $(JOBS) -L '^($(TSAN_LABELS))$$' -E '$(TSAN_EXCLUDE)' \
	    $(CTEST_ARGS)

bench: build
	@bash bench/run $(BUILD_DIR)

# `make format` formats every C++ file git tracks; `make format-check` (run by CI) fails on one
# that `make format` would change.
format:
	git ls-files '*.h' '*.cpp' | xargs -r clang-format -i

format-check: setup
	@git ls-files '*.h' '*.cpp' | xargs -r clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR)
