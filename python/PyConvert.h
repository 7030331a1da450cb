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

} // namespace velmorpy
