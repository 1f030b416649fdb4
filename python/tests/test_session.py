"""Call after call of a graph through korvo.Session, on the exchange model."""

import threading

import numpy as np
import pytest

import korvo
from korvo import graph_file, sim


@pytest.fixture
def graph(source_dir):
    return graph_file.read_graph_file(str(source_dir / "hostx/examples/graph.json"))


def drawn_inputs(seed):
    draw = np.random.default_rng(seed)
    return {"tokens": draw.integers(0, 2**32, 16, dtype=np.uint32),
            "weights": draw.integers(0, 256, 4096, dtype=np.uint8)}


def writes(graph, outputs):
    """A hook that computes `outputs`: it writes them where run_host_layout places outputs."""
    def compute(memory):
        for binding, tensor in zip(graph.host_outputs, outputs):
            for s in binding.slices:
                view = memory.view(s.tile, s.tile_address, s.size)
                view[:] = np.frombuffer(tensor, np.uint8)[s.file_offset:s.file_offset + s.size]
    return compute


@pytest.mark.parametrize("split", [False, True])
def test_each_call_brings_back_what_run_host_layout_brings_back(graph, split):
    layout = korvo.runtime.build_host_layout(graph)
    computed = [sim.seeded_tensors(graph.host_outputs, seed) for seed in range(3)]
    calls = iter(computed)
    session = korvo.Session(graph, device=sim.ModelDevice(lambda m: writes(graph, next(calls))(m)),
                            split=split)
    for seed, outputs in enumerate(computed):
        inputs = drawn_inputs(seed)
        expected = sim.run_host_layout(graph, layout, [inputs["tokens"], inputs["weights"]],
                                       outputs, sim.RunOptions(split=split))
        result = session.run(inputs)
        assert list(result) == ["logits"]
        assert result["logits"].dtype == np.uint32 and result["logits"].shape == (32,)
        assert result["logits"].tobytes() == expected.outputs[0]


def test_a_compute_hook_gets_views_of_the_tile_memories_it_asks_for(graph):
    def plus_one(memory):
        tokens = memory.view(63, 0x53000, 64, "uint32")
        memory.view(2, 0x54000, 64, np.uint32)[:] = tokens + 1
        plus_one.views = [tokens]
    session = korvo.Session(graph, device=sim.ModelDevice(compute=plus_one))
    inputs = drawn_inputs(1)
    logits = session.run(inputs)["logits"]
    assert (logits[:16] == inputs["tokens"] + 1).all()
    assert (logits[16:] == 0).all()
    # after the hook a view is read-only: a late write would reach no tile
    with pytest.raises(ValueError):
        plus_one.views[0][0] = 5


def test_outputs_given_are_filled_in_place_and_a_refused_call_leaves_them(graph):
    session = korvo.Session(graph, device=sim.ModelDevice(writes(graph, [bytes(range(128))])))
    logits = np.full(32, 7, dtype=np.uint32)
    result = session.run(drawn_inputs(2), outputs={"logits": logits})
    assert result["logits"] is logits and logits.tobytes() == bytes(range(128))

    kept = np.full(32, 7, dtype=np.uint32)
    short = dict(drawn_inputs(2), tokens=np.zeros(15, dtype=np.uint32))
    with pytest.raises(korvo.runtime.SessionError) as refused:
        session.run(short, outputs={"logits": kept})
    assert refused.value.kind == korvo.runtime.SessionError.Kind.Tensors
    assert refused.value.notes == ['host input 0 "tokens" has 60 bytes, its binding 64']
    for named in ({"tokens": np.zeros(16, np.uint32)},
                  dict(drawn_inputs(2), extra=np.zeros(4, np.uint8))):
        with pytest.raises(KeyError):
            session.run(named, outputs={"logits": kept})
    assert (kept == 7).all()


def test_what_the_hook_raises_is_raised_from_the_call_and_the_outputs_stay(graph):
    def failing(memory):
        raise ZeroDivisionError("no kernel")
    session = korvo.Session(graph, device=sim.ModelDevice(failing))
    kept = np.full(32, 7, dtype=np.uint32)
    with pytest.raises(ZeroDivisionError, match="no kernel"):
        session.run(drawn_inputs(3), outputs={"logits": kept})
    assert (kept == 7).all()


def test_two_buffers_give_what_one_gives_and_run_the_device_without_the_gil(graph):
    threads = set()

    def compute(memory):
        threads.add(threading.get_ident())
        memory.view(2, 0x54000, 64, np.uint32)[:] = memory.view(63, 0x53000, 64, np.uint32) * 3

    one = korvo.Session(graph, device=sim.ModelDevice(compute))
    expected = [one.run(drawn_inputs(seed))["logits"] for seed in range(4)]
    two = korvo.Session(graph, device=sim.ModelDevice(compute), buffers=2)
    results = []

    def calls():
        two.submit(drawn_inputs(0))
        for seed in range(1, 4):
            two.submit(drawn_inputs(seed))
            results.append(two.wait()["logits"])
        results.append(two.wait()["logits"])

    # The device's own thread runs the hook, which takes the GIL: a wait that kept the GIL
    # would never return.
    caller = threading.Thread(target=calls, daemon=True)
    caller.start()
    caller.join(timeout=60)
    assert not caller.is_alive()
    assert all((a == b).all() for a, b in zip(results, expected)) and len(results) == 4
    assert len(threads) == 2
    with pytest.raises(korvo.runtime.SessionError) as refused:
        two.wait()
    assert refused.value.kind == korvo.runtime.SessionError.Kind.Order
