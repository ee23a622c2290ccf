# Tirova developer commands. `make demo` and `make test` work on a fresh machine.
SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c

PYTHON ?= $(shell scripts/find-python.sh 3.12 exact 2>/dev/null || scripts/find-python.sh 3.12)
PYTHON313 ?= $(shell scripts/find-python.sh 3.13 exact 2>/dev/null || true)
VENV := .venv
VENV313 := .venv313
PIP_FLAGS := -q --disable-pip-version-check
BUILD_DEPS := "nanobind>=3.0,<4" "scikit-build-core>=0.11" "cmeel-eigen>=3.3"
TEST_DEPS := "pytest>=8" "hypothesis>=6" "matplotlib>=3.8" "pandas>=2.1" "tqdm>=4.66" "scipy>=1.11" \
	"nbclient>=0.10" "ipykernel>=6.29" "dask[distributed]>=2024.1"
LINT_DEPS := "ruff>=0.17,<0.18" "mypy>=2.4,<3"
JOBS ?= 2

.PHONY: demo test venv install wheel lint pytest pytest313 cpp-tests cpp-asan pytest-asan stubs-ref clean

demo: install
	$(VENV)/bin/tirova demo

test: install lint cpp-tests cpp-asan pytest pytest313 pytest-asan

$(VENV)/bin/python:
	$(PYTHON) -m venv $(VENV)

venv: $(VENV)/bin/python
	$(VENV)/bin/pip install $(PIP_FLAGS) $(BUILD_DEPS) $(TEST_DEPS) $(LINT_DEPS)

# One cp312-abi3 wheel, installed into every interpreter we test.
wheel: venv
	rm -rf dist
	$(VENV)/bin/pip wheel $(PIP_FLAGS) --no-build-isolation --no-deps -w dist .
	ls dist/*cp312-abi3*.whl

install: wheel
	$(VENV)/bin/pip install $(PIP_FLAGS) --force-reinstall --no-deps dist/*.whl

# ruff (style, bugs, complexity cap) and mypy on the package, typed against the stubs
# the installed wheel ships for _tirova_core (configuration in pyproject.toml).
lint: install
	$(VENV)/bin/ruff check
	$(VENV)/bin/python -m mypy

pytest: install
	scripts/run-pytest.sh $(VENV)/bin/python

pytest313: wheel
	@if [ -z "$(PYTHON313)" ]; then echo "Python 3.13 not found: skipping the 3.13 run"; exit 0; fi; \
	[ -x $(VENV313)/bin/python ] || $(PYTHON313) -m venv $(VENV313); \
	$(VENV313)/bin/pip install $(PIP_FLAGS) $(TEST_DEPS); \
	$(VENV313)/bin/pip install $(PIP_FLAGS) --force-reinstall --no-deps dist/*.whl; \
	scripts/run-pytest.sh $(VENV313)/bin/python -q

cpp-tests:
	scripts/setup-system.sh
	cmake -S . -B build/cpp -DTIROVA_PYTHON=OFF -DTIROVA_TESTS=ON -DTIROVA_WERROR=ON > /dev/null
	cmake --build build/cpp -j$(JOBS)
	ctest --test-dir build/cpp --output-on-failure -j$(JOBS)

cpp-asan:
	scripts/setup-system.sh
	cmake -S . -B build/cpp-asan -DTIROVA_PYTHON=OFF -DTIROVA_TESTS=ON -DTIROVA_WERROR=ON \
	    -DTIROVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug > /dev/null
	cmake --build build/cpp-asan -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir build/cpp-asan --output-on-failure -j$(JOBS)

# The whole pytest suite against an extension built with ASan and UBSan; the
# runtime is preloaded into the (uninstrumented) interpreter. Output is captured at
# the sys level only, so a sanitizer report written to fd 2 is never swallowed by
# pytest's capture; leaks are checked at exit (see scripts/lsan.supp), and
# run-pytest.sh fails the run when nanobind reports leaked objects (and runs it
# once more when the leak checker itself crashed after every test passed). The property
# tests draw fewer examples per run here (Hypothesis profile tirova-asan).
pytest-asan: venv
	cmake -S . -B build/py-asan -DTIROVA_PYTHON=ON -DTIROVA_SANITIZE=ON -DTIROVA_WERROR=ON \
	    -DCMAKE_BUILD_TYPE=Debug -DSKBUILD_SABI_COMPONENT=Development.SABIModule \
	    -DPython_EXECUTABLE=$(abspath $(VENV)/bin/python) > /dev/null
	rm -f build/py-asan/_tirova_core*.so
	cmake --build build/py-asan -j$(JOBS)
	TIROVA_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
	    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_context_size=2 \
	    LSAN_OPTIONS=suppressions=$(abspath scripts/lsan.supp):print_suppressions=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    PYTHONPATH=$(abspath build/py-asan):$(abspath python) PYTHONMALLOC=malloc \
	    TIROVA_HYPOTHESIS_PROFILE=tirova-asan \
	    scripts/run-pytest.sh $(VENV)/bin/python -q -p no:cacheprovider --capture=sys

# Refresh the reference stubs that tests/python/engine/test_stubs.py compares with the ones
# the build generates: run after an intended change to the bindings, review the diff.
stubs-ref: install
	stubs="$$($(VENV)/bin/python -c 'import pathlib, _tirova_core as m; \
	    print(pathlib.Path(m.__file__).parent / "_tirova_core")')"; \
	cp "$$stubs/__init__.pyi" tests/python/stubs/_tirova_core.pyi; \
	cp "$$stubs/constants.pyi" tests/python/stubs/constants.pyi
	git diff --stat -- tests/python/stubs || true

clean:
	rm -rf build dist $(VENV) $(VENV313)
