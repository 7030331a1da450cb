#pragma once
// Between the library's values and Python's: decoded replies, command words, the module's
// exception classes. Every function here needs the GIL.
#include "quorvian/Device.h"
#include "quorvian/Reply.h"

#include <QString>
#include <QVector>
#include <pybind11/pybind11.h>
#include <stdexcept>

namespace velmorpy
{

namespace py = pybind11;

// A call refused for the instrument's state rather than a value ("no channel is on"); becomes
// velmor.Error itself.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A setting that the engine or the module refuses; becomes velmor.SettingsError.
class SettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A call that would talk to an instrument after its close(); becomes velmor.ClosedError.
class ClosedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A sweep or a poll refused because another one has the instrument; becomes velmor.BusyError.
class BusyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The exception classes, made once at import (velmor.Error and its subclasses).
struct Exceptions {
    py::object error, link, settings, reply, closed, busy;
};
void makeExceptions(py::module_& m);
const Exceptions& exceptions();
// Sets the Python error for the C++ exception in flight (call inside a catch block).
void setPythonError();
// The Python exception object for the C++ exception in flight, with the error indicator cleared.
py::object pythonErrorFor(std::exception_ptr error);

// Lists of doubles become NumPy arrays when NumPy imports, unless switched off.
bool useNumpy();
void setUseNumpy(bool on);
py::object doubles(const QVector<double>& values);

// nothing -> None, text -> str, texts -> list of str, number -> float, array -> doubles(),
// matrix -> 2-D array (or a list of lists without NumPy, or when the rows differ in length).
py::object toPython(const quorvian::Reply& reply);

// A command: a text split at white space, or a sequence of words (str, bool, int, float).
QVector<quorvian::Word> toWords(const py::handle& command);

QString toQString(const py::handle& text);

// Argument values given as Python objects: a number (int, float, or anything Python takes as
// one, never a text), a whole number (int). TypeError naming the argument otherwise, as a
// Python function raises for an argument of the wrong type.
double toDouble(const py::handle& value, const char* name);
int toInt(const py::handle& value, const char* name);
inline py::str toPyStr(const QString& text)
{
    return py::str(text.toStdString());
}

// An argument or a result kept as the Python object it is, under the type that the signature
// (help(), velmor.pyi) names: the module converts such arguments itself, so a value of the wrong
// type is a TypeError naming the argument, and results made in Python (a Row, a list of curves)
// keep their own class. `Name::name` is the type as the signature shows it.
template <typename Name> struct Typed {
    Typed() = default;
    explicit Typed(py::object o) : object(std::move(o)) {}
    py::object object;
    bool isNone() const { return object.is_none(); }
};

// The type names, spelled as pybind11 spells its own (typing's List, Optional, ...).
#define VELMORPY_TYPE_NAME(Tag, text)                                                              \
    struct Tag {                                                                                   \
        static constexpr auto name = py::detail::const_name(text);                                 \
    }
VELMORPY_TYPE_NAME(OptionalFloatName, "Optional[float]");
VELMORPY_TYPE_NAME(OptionalIntName, "Optional[int]");
VELMORPY_TYPE_NAME(CommandName, "Union[str, Sequence[Union[str, bool, int, float]]]");
VELMORPY_TYPE_NAME(FormatName, "Optional[str]");
VELMORPY_TYPE_NAME(SpacingName, "Union[str, int]");
VELMORPY_TYPE_NAME(ProgressName, "Optional[Callable[[SweepPoint], Optional[bool]]]");
VELMORPY_TYPE_NAME(ExceptionTypeName, "Optional[Type[BaseException]]");
VELMORPY_TYPE_NAME(ExceptionName, "Optional[BaseException]");
VELMORPY_TYPE_NAME(TracebackName, "Optional[types.TracebackType]");
VELMORPY_TYPE_NAME(AnyName, "Any");
VELMORPY_TYPE_NAME(RowName, "Row");
VELMORPY_TYPE_NAME(SnapshotName, "Snapshot");
VELMORPY_TYPE_NAME(ChannelName, "Channel");
VELMORPY_TYPE_NAME(ReadingName, "Union[Tuple[float, float], float]");
VELMORPY_TYPE_NAME(SweepResultName, "Union[IVCurve, List[IVCurve]]");
VELMORPY_TYPE_NAME(GapsName, "List[Dict[str, str]]");
#undef VELMORPY_TYPE_NAME

using OptionalFloat = Typed<OptionalFloatName>;
using OptionalInt = Typed<OptionalIntName>;

} // namespace velmorpy

namespace pybind11::detail
{

// Takes any object as it is (the module's own conversion decides) and gives it back as it is.
template <typename Name> struct type_caster<velmorpy::Typed<Name>> {
    PYBIND11_TYPE_CASTER(velmorpy::Typed<Name>, Name::name);
    bool load(handle src, bool)
    {
        value.object = reinterpret_borrow<object>(src);
        return true;
    }
    static handle cast(const velmorpy::Typed<Name>& typed, return_value_policy, handle)
    {
        return typed.object.inc_ref();
    }
};

} // namespace pybind11::detail
