import pathlib

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture
def source_dir() -> pathlib.Path:
    return SOURCE_DIR
