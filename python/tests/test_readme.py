"""The README's Python example runs and prints what its comments say."""

import contextlib
import io
import textwrap


def readme_example(source_dir):
    text = (source_dir / "README.md").read_text()
    section = text[text.index("## Python"):]
    start = section.index("    import korvo\n")
    end = section.index("\n\n", section.index("    except", start))
    return textwrap.dedent(section[start:end])


def test_readme_example_prints_its_comments(source_dir):
    example = readme_example(source_dir)
    expected = [line.strip()[2:] for line in example.splitlines() if line.strip().startswith("# ")]
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(example, "README.md", "exec"), {})
    assert printed.getvalue().splitlines() == expected
