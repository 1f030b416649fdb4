"""The examples of python/README.md run and print what the guide says they print."""

import doctest


def test_the_guide_runs_as_written(source_dir, monkeypatch):
    monkeypatch.chdir(source_dir)
    result = doctest.testfile(str(source_dir / "python" / "README.md"), module_relative=False,
                              optionflags=doctest.ELLIPSIS, encoding="utf-8")
    assert result.attempted and not result.failed
