# Front door: `make run` and `make test` are all a fresh machine needs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# `make run`: the main job, the first preset dance with the preset avatar; the video goes to
# the photo library (RUN_ARGS="--output FILE" puts it elsewhere) and its path is printed last.
RUN_DANCE ?= korvane_groove
RUN_AVATAR ?= dorel_qubo_lie
RUN_SOUND = resources/storage/animations/_v1_0_0/sound/$(RUN_DANCE).mp4

.PHONY: all setup configure build run check-run test bench format clean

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

bench: build
	@bash bench/run $(BUILD_DIR)

format:
	find platform app src tests bench tools recorder -name '*.h' -o -name '*.cpp' 2>/dev/null | xargs -r clang-format -i

clean:
	rm -rf $(BUILD_DIR)
