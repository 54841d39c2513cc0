# nolk: the two set-up commands are `make demo` and `make test`.
JOBS ?= $(shell nproc)
BUILD_DIR ?= build/release
TEST_DIR ?= build/asan
FUZZ_DIR ?= build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: all bootstrap build demo test fuzz bench format clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DNOLK_SANITIZE=OFF >/dev/null
	@cmake --build $(BUILD_DIR) --target nolk -j $(JOBS)
	@ln -sf $(BUILD_DIR)/compile_commands.json compile_commands.json

demo: build
	@scripts/demo $(BUILD_DIR)/nolk

test: bootstrap
	@cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DNOLK_SANITIZE=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@cd $(TEST_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 600

# Each fuzz target (fuzz/) built with clang and libFuzzer, run FUZZ_SECONDS.
fuzz: bootstrap
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DNOLK_FUZZ=ON -DNOLK_SANITIZE=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) --target fuzz_all -j $(JOBS) -- -k || true
	@scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

bench: build
	@for b in bench/*.sh; do echo "== $$b"; $$b $(BUILD_DIR)/nolk || exit 1; done

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build compile_commands.json
