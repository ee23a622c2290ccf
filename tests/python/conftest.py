import pytest

import _tirova_core


@pytest.fixture(scope="session")
def tc():
    return _tirova_core
