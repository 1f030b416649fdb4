"""The inspector's graph-file reader from Python: a path, a string or a dict."""

import json
import os
import subprocess

import pytest

from korvo import graph_file as gf
from korvo import runtime as rt
from plain import plain


@pytest.fixture
def example(source_dir):
    return source_dir / "hostx/examples/graph.json"


def test_a_path_a_string_and_a_dict_give_one_graph(example):
    graph = gf.read_graph_file(example)
    assert gf.read_graph_file(str(example)) == graph
    assert gf.read_graph_text(example.read_text()) == graph
    assert gf.read_graph(json.loads(example.read_text())) == graph
    assert [b.name for b in graph.host_inputs] == ["tokens", "weights"]
    assert graph.host_inputs[1].slices[1].tile_address == 0x50000
    assert len(graph.schedule.phases) == 1  # the builder asks only whether there are phases


def test_layout_of_the_example_graph_is_what_the_inspector_prints(example):
    hostx = os.environ.get("KORVO_HOSTX")
    if hostx is None:
        pytest.skip("KORVO_HOSTX names the inspector under CTest")
    printed = subprocess.run([hostx, "layout", "--json", str(example)], check=True,
                             capture_output=True, text=True).stdout
    assert plain(rt.build_host_layout(gf.read_graph_file(example))) == json.loads(printed)


@pytest.mark.parametrize(
    "name, json_path, message",
    [
        ("out_of_range.json", "host_inputs[0].slices[0].tile",
         "4294967296 is out of range 0..4294967295"),
        ("negative.json", "host_outputs[0].slices[0].size", "-64 is negative"),
        ("unknown_field.json", "host_inputs[0].slices[0]", 'unknown field "tile_adress"'),
        ("duplicate_field.json", "", 'field "host_inputs" is given twice'),
        ("absent.json", "", "cannot be read: No such file or directory"),
    ],
)
def test_refused_files_name_the_value(source_dir, name, json_path, message):
    with pytest.raises(gf.GraphFileError) as caught:
        gf.read_graph_file(source_dir / "hostx/tests/graphs" / name)
    error = caught.value
    assert (error.json_path, error.message) == (json_path, message)
    assert str(error) == (f"{json_path}: {message}" if json_path else message)


def test_a_dict_is_read_as_its_json_text():
    with pytest.raises(gf.GraphFileError) as caught:
        gf.read_graph({"host_inputs": [{"name": 1}]})
    assert caught.value.json_path == "host_inputs[0].name"
    with pytest.raises(TypeError):
        gf.read_graph({"phases": {1, 2}})  # no JSON text for a set
    with pytest.raises(gf.GraphFileError):
        gf.read_graph({"phases": 2**64})


def test_limits_are_the_readers():
    text = json.dumps({"host_inputs": [{"name": "x", "shape": [1, 2, 3], "slices": []}]})
    assert gf.read_graph_text(text).host_inputs[0].shape == [1, 2, 3]
    with pytest.raises(gf.GraphFileError) as caught:
        gf.read_graph_text(text, gf.GraphFileLimits(max_shape_rank=2))
    assert caught.value.json_path.startswith("host_inputs[0].shape")
    with pytest.raises(gf.GraphFileError):
        gf.read_graph_text(text, gf.GraphFileLimits(max_bytes=len(text) - 1))
