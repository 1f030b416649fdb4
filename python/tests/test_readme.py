"""The README's Python example runs and prints what its comments say."""

import contextlib
import io
import textwrap


def readme_example(source_dir):
    """The indented block after "For example:" in the README's Python section."""
    text = (source_dir / "README.md").read_text()
    section = text[text.index("## Python"):]
    lines = section[section.index("For example:\n\n") + len("For example:\n\n"):].splitlines()
    block = []
    for line in lines:
        if line and not line.startswith("    "):
            break
        block.append(line)
    return textwrap.dedent("\n".join(block))


def test_readme_example_prints_its_comments(source_dir, monkeypatch):
    monkeypatch.chdir(source_dir)  # the example reads a file of the repository
    example = readme_example(source_dir)
    # each comment line of its own is what the print before it writes
    expected = [line.strip()[2:] for line in example.splitlines() if line.strip().startswith("# ")]
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(example, "README.md", "exec"), {})
    assert printed.getvalue().splitlines() == expected
