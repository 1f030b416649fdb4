"""The type stubs name exactly what the module has, module by module and class by class."""

import ast
import importlib
import inspect
import pathlib

import pytest

import korvo

STUBS = pathlib.Path(korvo.__file__).parent


def raised(call):
    try:
        call()
    except korvo.Error as error:
        return error
    raise AssertionError("nothing raised")


def overlapping_staging():
    graph = korvo.runtime.ExecutableGraph(host_inputs=[korvo.package.Binding(
        name="x", slices=[korvo.package.RegionSlice(tile=1, tile_address=0x50000, size=64)])])
    layout = korvo.runtime.build_host_layout(graph)
    area = bytearray(len(layout.protocol.pages) * 4096)
    korvo.runtime.stage_host_inputs(korvo.runtime.place_host_bindings(graph), layout,
                                    [memoryview(area)[64:128]], area)


RAISED = {
    korvo.ExchangeError: raised(lambda: korvo.exchange.encode_send(64, 0, 0)),
    korvo.RuntimeError: raised(lambda: korvo.runtime.host_packet_size(
        korvo.runtime.HostTransfer(direction=korvo.runtime.HostDirection.ToHost))),
    korvo.runtime.BufferSizeError: raised(lambda: korvo.runtime.stage_host_inputs(
        korvo.runtime.HostPlacement(), korvo.runtime.HostLayout(), [b""], bytearray())),
    korvo.runtime.StagingError: raised(lambda: overlapping_staging()),
    korvo.graph_file.GraphFileError: raised(lambda: korvo.graph_file.read_graph_text("")),
    korvo.sim.ModelError: raised(lambda: korvo.sim.ExchangeModel(bytearray(8)).run_program(
        0, korvo.exchange.TileToHostProgram(instructions=[0x78000000]), 0)),
    korvo.sim.TileMemoryRangeError: raised(
        lambda: korvo.sim.ExchangeModel(bytearray(8)).write_memory(4096, 0, b"1234")),
    korvo.sim.RunError: raised(lambda: korvo.sim.run_host_layout(
        korvo.runtime.ExecutableGraph(), korvo.runtime.HostLayout(), [b""], [])),
    korvo.runtime.SessionError: raised(lambda: korvo.Session(korvo.runtime.ExecutableGraph(),
                                                             buffers=3)),
}


def public(names):
    return {name for name in names if not name.startswith("_")}


def stub_names(body):
    names = set()
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(target.id for target in node.targets)
        elif isinstance(node, ast.ImportFrom) and node.level == 1:
            names.update(alias.asname for alias in node.names if alias.asname)
    return public(names)


def runtime_names(scope):
    return public(name for name, value in vars(scope).items()
                  if not (inspect.ismodule(value) and scope is not korvo._korvo))


# What the stub-only bases give each record and enumeration.
BASES = {node.name: stub_names(node.body)
         for node in ast.parse((STUBS / "_bases.py").read_text()).body
         if isinstance(node, ast.ClassDef)}


def class_names(node, siblings):
    """The names a stub class has, with those of its bases in the same stub or in the bases."""
    names = stub_names(node.body)
    for base in node.bases:
        if isinstance(base, ast.Name) and base.id in siblings:
            names |= class_names(siblings[base.id], siblings)
        elif isinstance(base, ast.Name) and base.id in BASES:
            names |= BASES[base.id]
    return names


def classes(body, prefix=""):
    for node in body:
        if isinstance(node, ast.ClassDef):
            yield prefix + node.name, node
            yield from classes(node.body, prefix + node.name + ".")


@pytest.mark.parametrize("name", ["_korvo", "exchange", "package", "compiler", "runtime", "graph_file", "sim"])
def test_stub_matches_the_module(name):
    module = importlib.import_module(f"korvo.{name}")
    tree = ast.parse((STUBS / f"{name}.pyi").read_text())
    assert stub_names(tree.body) == runtime_names(module)
    for qualified, node in classes(tree.body):
        cls = module
        for part in qualified.split("."):
            cls = getattr(cls, part)
        # an error's attributes are set when the library raises it
        own = public(dir(RAISED.get(cls, cls))) - public(dir(Exception()))
        siblings = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
        assert class_names(node, siblings) == own, qualified
