"""The module's version and types: the stub beside the module says what the module's own
signatures say, with real types, and mypy reads scripts against it (skipped without mypy)."""

import ast
import importlib.util
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import velmor

STUB = Path(velmor.__file__).with_name("velmor.pyi")
HAS_MYPY = importlib.util.find_spec("mypy") is not None


def test_version_is_the_projects():
    assert re.fullmatch(r"\d+(\.\d+)+", velmor.__version__)
    expected = os.environ.get("VELMOR_VERSION")
    if expected:
        assert velmor.__version__ == expected


# ---------------------------------------------------------------------------------------------
# The stub against the module's signatures (as help() shows them)


def stub_tree():
    assert STUB.is_file(), "no velmor.pyi beside the module"
    return ast.parse(STUB.read_text(encoding="utf-8"))


def is_pybind_class(cls):
    return type(cls).__name__ == "pybind11_type"


def pybind_signature(function, name):
    """The signature line pybind11 writes at the top of a function's docstring, without the
    name and with the module's own prefix dropped: "(self, voltage: float = 0.0) -> None"."""
    first = (function.__doc__ or "").lstrip().splitlines()[0]
    match = re.fullmatch(re.escape(name) + r"(\(.*\) -> .*)", first)
    assert match, "%s: no signature in its docstring: %r" % (name, first)
    return normalized(match.group(1))


def normalized(signature):
    signature = signature.replace("velmor.", "")
    # pybind11 names self's class; the stub does not.
    return re.sub(r"\((self|arg0): \w+", "(self", signature)


def stub_signature(function):
    """A stub function's signature in pybind11's spelling."""
    args = function.args
    parts = []
    defaults = [None] * (len(args.args) - len(args.defaults)) + list(args.defaults)
    for arg, default in zip(args.args, defaults):
        text = arg.arg
        if arg.annotation is not None:
            text += ": " + ast.unparse(arg.annotation)
        if default is not None:
            text += " = " + ast.unparse(default)
        parts.append(text)
    if args.kwarg is not None:
        parts.append("**" + args.kwarg.arg)  # pybind11 shows no type for keyword arguments
    return normalized("(%s) -> %s" % (", ".join(parts), ast.unparse(function.returns)))


def stub_functions():
    """(name, stub function, module function) of every function the stub declares for a
    function or a class made in C++; a property's getter stands for the property."""
    for node in stub_tree().body:
        if isinstance(node, ast.FunctionDef):
            yield node.name, node, getattr(velmor, node.name)
        elif isinstance(node, ast.ClassDef) and is_pybind_class(getattr(velmor, node.name, None)):
            cls = getattr(velmor, node.name)
            for member in node.body:
                if not isinstance(member, ast.FunctionDef):
                    continue
                runtime = cls.__dict__.get(member.name)
                assert runtime is not None, "%s.%s is not in the module" % (cls.__name__,
                                                                          member.name)
                if isinstance(runtime, property):
                    yield "%s.%s" % (node.name, member.name), member, runtime.fget
                else:
                    yield "%s.%s" % (node.name, member.name), member, runtime


STUBBED = list(stub_functions())


@pytest.mark.parametrize("name, stub, runtime", STUBBED, ids=[s[0] for s in STUBBED])
def test_the_stub_says_what_the_module_says(name, stub, runtime):
    short = name.rsplit(".", 1)[-1]
    if isinstance(runtime, property) or short != getattr(runtime, "__name__", short):
        short = ""  # a property's getter has no name of its own
    assert stub_signature(stub) == pybind_signature(runtime, short)


def module_functions():
    """(name, signature) of every function and method the module makes in C++."""
    for name, value in vars(velmor).items():
        if callable(value) and not isinstance(value, type) and value.__doc__:
            yield name, pybind_signature(value, name)
        if isinstance(value, type) and is_pybind_class(value):
            for member_name, member in vars(value).items():
                if not (isinstance(member, property) or callable(member)):
                    continue
                getter = member.fget if isinstance(member, property) else member
                doc = (getattr(getter, "__doc__", None) or "").strip()
                if doc and "->" in doc.splitlines()[0]:
                    label = "" if isinstance(member, property) else member_name
                    yield "%s.%s" % (name, member_name), pybind_signature(getter, label)


def test_every_signature_has_real_types():
    found = dict(module_functions())
    assert "Instrument.sweep" in found and "Channel.on" in found
    for name, signature in found.items():
        assert not re.search(r"\bobject\b", signature), name + signature


def public_names(nodes):
    names = set()
    for node in nodes:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
    return {n for n in names if not n.startswith("_") or n == "__version__"}


def test_the_stub_names_everything_the_module_offers():
    tree = stub_tree()
    module = {n for n in vars(velmor)
              if (not n.startswith("_") or n == "__version__")
              and not isinstance(getattr(velmor, n), type(os))}
    assert public_names(tree.body) == module
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and is_pybind_class(getattr(velmor, node.name, None)):
            cls = getattr(velmor, node.name)
            own = {n for n in vars(cls) if not n.startswith("_")}
            assert {n for n in public_names(node.body)} == own, node.name


# ---------------------------------------------------------------------------------------------
# mypy


def mypy(tmp_path, *arguments):
    env = dict(os.environ, MYPYPATH=str(STUB.parent))
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "mypy-cache"),
         "--no-error-summary", "--show-error-codes", *arguments],
        capture_output=True, text=True, env=env, timeout=300)
    return done.returncode, done.stdout + done.stderr


needs_mypy = pytest.mark.skipif(not HAS_MYPY, reason="mypy is not installed")


@needs_mypy
def test_mypy_takes_the_stub(tmp_path):
    code, output = mypy(tmp_path, "--strict", str(STUB))
    assert code == 0, output


GOOD_SCRIPT = '''
    import velmor

    def run(address: str) -> None:
        found = velmor.discover()
        print(velmor.__version__, [label for _, label in found])
        with velmor.Instrument(address) as inst:
            irange: int = inst.snapshot["smu1"]["irange"] + inst.precision
            inst.smu1.on(voltage=0.5, irange=2, samples=1024, limiti=0.01)
            v, i = inst.smu1.measure()
            sense: float = inst.vsense1.measure()
            inst.smu1.set(voltage=0.7)
            with inst.poll(passes=2) as rows:
                for row in rows:
                    fields = row.to_dict()
                    late: float = row.timestamp if row.smu1_compliance else 0.0
                    print(sorted(fields), row.smu1_v * 2, late)
            result = inst.sweep(v_start=0, v_end=1, v_inc=0.1, progress=lambda p: p.index < 5)
            curves = result if isinstance(result, list) else [result]
            names = [curve.name for curve in curves if curve.current_limit is not None]
            print(irange, v + i + sense, names, inst.query("version"))
'''

BAD_SCRIPT = '''
    import velmor

    def run(inst: velmor.Instrument) -> None:
        inst.smu1.on(voltage="0.5")
        v, i = inst.vsense1.measure()
        inst.poll(passes=1.5)
        inst.sweep(spacing=0.5)
        name: int = inst.board_type
        velmor.Instrument(42)
        inst.snapshot["smu1"]["colour"]
'''


@needs_mypy
def test_mypy_checks_a_script_against_the_stub(tmp_path):
    good = tmp_path / "good.py"
    good.write_text(textwrap.dedent(GOOD_SCRIPT))
    code, output = mypy(tmp_path, "--strict", str(good))
    assert code == 0, output

    bad = tmp_path / "bad.py"
    bad.write_text(textwrap.dedent(BAD_SCRIPT))
    code, output = mypy(tmp_path, "--strict", str(bad))
    assert code == 1, output
    flagged = {int(n) for n in re.findall(r"^[^:]*bad\.py:(\d+): error", output, re.M)}
    # Every line of run() but its first is a mistake of a different kind.
    lines = textwrap.dedent(BAD_SCRIPT).splitlines()
    first = next(k for k, line in enumerate(lines, 1) if line.startswith("def run"))
    assert flagged == set(range(first + 1, len(lines) + 1)), output


# What stubtest reports of every pybind11 module, and a stub cannot say otherwise: the metaclass
# of a class made in C++ or of a TypedDict, and the constructor pybind11 gives a class that
# Python code cannot make (it raises TypeError "No constructor defined"; the stub leaves it out,
# so a checker refuses velmor.Channel() as well).
STUBTEST_ALLOWLIST = """
velmor\\.(Channel|SMUChannel|VsenseChannel|Poll|Instrument)
velmor\\.(Snapshot|SystemSnapshot|SMUSnapshot|VsenseSnapshot|ChannelStatus)
velmor\\.(Channel|SMUChannel|VsenseChannel|Poll)\\.__init__
"""


@needs_mypy
def test_stubtest_finds_the_stub_and_the_module_alike(tmp_path):
    # Names, classes, and the signatures of what is written in Python (Row, IVCurve, ...).
    allowlist = tmp_path / "allowlist.txt"
    allowlist.write_text(STUBTEST_ALLOWLIST)
    # The module imports from its own folder, wherever the test runs.
    path = os.pathsep.join(filter(None, [str(STUB.parent), os.environ.get("PYTHONPATH")]))
    env = dict(os.environ, MYPYPATH=str(STUB.parent), PYTHONPATH=path)
    done = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "velmor", "--allowlist", str(allowlist),
         "--mypy-config-file", os.devnull],
        capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.skipif(not os.environ.get("VELMOR_BUILD_DIR"), reason="VELMOR_BUILD_DIR not set")
def test_the_installed_stubs_sit_beside_the_module_and_mypy_finds_them(tmp_path):
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", os.environ["VELMOR_BUILD_DIR"], "--prefix",
                           str(prefix)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    modules = list(prefix.rglob("velmor.*.so"))
    assert len(modules) == 1, modules
    folder = modules[0].parent
    assert (folder / "velmor.pyi").read_bytes() == STUB.read_bytes()
    assert (folder / "velmor-stubs" / "__init__.pyi").read_bytes() == STUB.read_bytes()
    if not HAS_MYPY:
        return
    # That folder as a site-packages folder of the interpreter (its user site), as the
    # installed one is of the system's: mypy reads the stubs without MYPYPATH.
    user_site = tmp_path / "user" / "lib" / ("python%d.%d" % sys.version_info[:2])
    user_site.mkdir(parents=True)
    (user_site / "site-packages").symlink_to(folder)
    script = tmp_path / "script.py"
    script.write_text("import velmor\nlabels: list[int] = [b for _, b in velmor.discover()]\n")
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    env["PYTHONUSERBASE"] = str(tmp_path / "user")
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "mypy-cache"), str(script)],
        capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300)
    # Found and read: the one error is the script's own (labels are str).
    assert done.returncode == 1, done.stdout + done.stderr
    assert re.findall(r"script\.py:(\d+): error", done.stdout) == ["2"], done.stdout
    assert "comprehension has incompatible type" in done.stdout, done.stdout
