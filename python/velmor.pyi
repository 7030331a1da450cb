# Type stubs of the extension module velmor, installed beside it. The signatures are those the
# module's own docstrings show (help(velmor.Instrument.sweep)), spelled the same way; the Python
# tests hold the two together and run mypy over this file.
import types
from typing import (Any, Callable, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple,
                    Type, TypedDict, Union)

__version__: str

# ----------------------------------------------------------------------------------------------
# Errors

class Error(Exception): ...
class LinkError(Error, ConnectionError): ...
class SettingsError(Error, ValueError): ...
class ReplyError(Error, ValueError): ...
class ClosedError(Error, ValueError): ...
class BusyError(Error, RuntimeError): ...
class CurrentLimitWarning(UserWarning): ...

# ----------------------------------------------------------------------------------------------
# Values

class _RowFields(NamedTuple):
    time: str
    smu1_v: float
    smu1_i: float
    smu2_v: float
    smu2_i: float
    vsense1_v: float
    vsense2_v: float

class Row(_RowFields):
    compliance: Tuple[str, ...]
    smu1_compliance: Optional[bool]
    smu2_compliance: Optional[bool]
    timestamp: float
    def to_dict(self) -> Dict[str, Union[str, float, bool, None]]: ...

class _SweepPointFields(NamedTuple):
    curve: int
    # The field hides tuple.index, as it does at run time.
    index: int  # type: ignore[assignment]
    secondary: float
    voltage: float
    current: float

class SweepPoint(_SweepPointFields):
    name: str
    point: int
    points: int
    curves: int
    remaining: float

class IVCurve:
    # A NumPy float64 array, or a list of floats after use_numpy(False) or without NumPy: the
    # type depends on a setting made at run time, so it is left open.
    voltage: Any
    current: Any
    secondary: float
    source: str
    stopped: bool
    name: str
    current_limit: Optional[float]
    def __init__(self, voltage: Any, current: Any, secondary: float, source: str,
                 stopped: bool = False, name: str = "",
                 current_limit: Optional[float] = None) -> None: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Tuple[float, float]]: ...

class SystemSnapshot(TypedDict):
    precision: int
    fan: bool
    darkmode: bool
    shutter: bool

class SMUSnapshot(TypedDict):
    status: bool
    voltage: float
    irange: int
    osr: int
    limitv: float
    limiti: float

class VsenseSnapshot(TypedDict):
    status: bool
    osr: int

class ChannelStatus(TypedDict):
    smu1: bool
    smu2: bool
    vsense1: bool
    vsense2: bool

class Snapshot(TypedDict):
    system: SystemSnapshot
    smu1: SMUSnapshot
    smu2: SMUSnapshot
    vsense1: VsenseSnapshot
    vsense2: VsenseSnapshot
    status: ChannelStatus

# ----------------------------------------------------------------------------------------------
# Functions

def discover() -> List[Tuple[str, str]]: ...
def use_numpy(on: Optional[bool] = None) -> bool: ...

# ----------------------------------------------------------------------------------------------
# Classes of the module

class Channel:
    @property
    def name(self) -> str: ...
    @property
    def is_on(self) -> bool: ...
    def on(self, voltage: Optional[float] = None, irange: Optional[int] = None,
           samples: Optional[int] = None, osr: Optional[int] = None,
           limitv: Optional[float] = None, limiti: Optional[float] = None) -> None: ...
    def off(self) -> None: ...
    def set(self, **kwargs: float) -> None: ...
    def measure(self) -> Union[Tuple[float, float], float]: ...
    def in_compliance(self) -> bool: ...

class SMUChannel(Channel):
    def measure(self) -> Tuple[float, float]: ...

class VsenseChannel(Channel):
    def measure(self) -> float: ...

class Poll:
    def __iter__(self) -> Poll: ...
    def __next__(self) -> Row: ...
    def __enter__(self) -> Poll: ...
    def __exit__(self, exc_type: Optional[Type[BaseException]],
                 exc_value: Optional[BaseException],
                 traceback: Optional[types.TracebackType]) -> bool: ...
    @property
    def status(self) -> str: ...
    @property
    def gaps(self) -> List[Dict[str, str]]: ...
    def close(self) -> None: ...

class Instrument:
    def __init__(self, address: str) -> None: ...
    @property
    def address(self) -> str: ...
    @property
    def snapshot(self) -> Snapshot: ...
    @property
    def version(self) -> str: ...
    @property
    def hardware(self) -> str: ...
    @property
    def firmware(self) -> str: ...
    @property
    def board_type(self) -> str: ...
    @property
    def precision(self) -> int: ...
    @property
    def mac(self) -> str: ...
    @property
    def smu1(self) -> SMUChannel: ...
    @property
    def smu2(self) -> SMUChannel: ...
    @property
    def vsense1(self) -> VsenseChannel: ...
    @property
    def vsense2(self) -> VsenseChannel: ...
    @property
    def closed(self) -> bool: ...
    def channel(self, name: str) -> Channel: ...
    def query(self, command: Union[str, Sequence[Union[str, bool, int, float]]],
              format: Optional[str] = "auto") -> Any: ...
    def write(self, command: Union[str, Sequence[Union[str, bool, int, float]]]) -> None: ...
    def poll(self, passes: Optional[int] = None, seconds: Optional[float] = None,
             rate: Optional[float] = None,
             reconnect: Optional[float] = None) -> Poll: ...
    def sweep(self, v_start: float = -1.0, v_end: float = 1.0, v_inc: float = 0.01,
              source: str = "smu1", irange: int = 1, samples: Optional[int] = None,
              osr: Optional[int] = None, settle_time: float = 0.0, hysteresis: bool = False,
              v_second: float = 0.0, spacing: Union[str, int] = "step", points: int = 101,
              per_decade: int = 10, v_second_end: Optional[float] = None,
              v_second_step: float = 0.0, limiti: Optional[float] = None,
              progress: Optional[Callable[[SweepPoint], Optional[bool]]] = None
              ) -> Union[IVCurve, List[IVCurve]]: ...
    def stop(self) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> Instrument: ...
    def __exit__(self, exc_type: Optional[Type[BaseException]],
                 exc_value: Optional[BaseException],
                 traceback: Optional[types.TracebackType]) -> bool: ...
