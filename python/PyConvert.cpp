/*
 * Converts between the library's values and Python's for the velmor module. It builds the module's
 * exception classes once, and it maps a C++ exception in flight onto one of those classes or onto
 * a built-in Python exception. It turns decoded replies into Python objects, using NumPy arrays
 * when that is enabled, and it turns Python arguments and commands into doubles, ints and command
 * words. makeExceptions must run before setPythonError or exceptions() is used, because
 * exceptions() dereferences the pointer that makeExceptions sets. useNumpy caches its answer in
 * process-wide state that doubles and toPython share.
 */
#include "PyConvert.h"

#include "quorvian/Errors.h"

#include <QRegularExpression>
#include <optional>

namespace velmorpy
{

namespace
{

Exceptions* g_exceptions = nullptr; // lives as long as the process: freed never, like the module
std::optional<bool> g_useNumpy;     // unset: decided at the first use

// Creates a type named "velmor.<name>" with the given bases and doc and attaches it to the module
// under the short name. The call returns a new reference, so it is stolen rather than borrowed; on
// failure the Python error is already set, and error_already_set carries it.
py::object newException(py::module_& m, const char* name, py::tuple bases, const char* doc)
{
    const std::string qualified = std::string("velmor.") + name;
    PyObject* type =
        PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), /*dict*/ nullptr);
    if (!type)
        throw py::error_already_set();
    py::object object = py::reinterpret_steal<py::object>(type);
    m.attr(name) = object;
    return object;
}

} // namespace

// Each subclass has velmor.Error and also a built-in as bases, so Python code that catches
// ValueError still catches SettingsError, ReplyError and ClosedError. Error has to be made first
// because the others name it as a base. g_exceptions is only assigned after every class has been
// made.
void makeExceptions(py::module_& m)
{
    auto* e = new Exceptions;
    e->error = newException(m, "Error", py::make_tuple(py::handle(PyExc_Exception)),
                            "Base of every failure the velmor module reports.");
    e->link = newException(
        m, "LinkError", py::make_tuple(e->error, py::handle(PyExc_ConnectionError)),
        "The link to the instrument failed: a serial port or a TCP connection that cannot be "
        "opened, breaks, or stays silent.");
    e->settings =
        newException(m, "SettingsError", py::make_tuple(e->error, py::handle(PyExc_ValueError)),
                     "A setting refused before anything was sent, with the engine's own message "
                     "(\"Voltage increment cannot be zero.\").");
    e->reply = newException(m, "ReplyError", py::make_tuple(e->error, py::handle(PyExc_ValueError)),
                            "A reply that is not of the form the command must have.");
    e->closed = newException(
        m, "ClosedError", py::make_tuple(e->error, py::handle(PyExc_ValueError)),
        "A call that would talk to the instrument after its close() or its with block, as a "
        "closed file refuses to be read: nothing was sent.");
    e->busy = newException(m, "BusyError", py::make_tuple(e->error, py::handle(PyExc_RuntimeError)),
                           "A sweep or a poll refused because a sweep or a poll already has the "
                           "instrument: nothing was sent.");
    g_exceptions = e;
}

const Exceptions& exceptions()
{
    return *g_exceptions;
}

// The bare throw rethrows the exception in flight; called outside a catch block it would end in
// std::terminate. The std::exception and catch-all clauses must stay after the module's and the
// library's own classes, or those would surface as RuntimeError.
void setPythonError()
{
    try {
        throw;
    } catch (py::error_already_set& e) {
        // Puts back the Python error that was already set, unchanged.
        e.restore();
    } catch (const SettingsError& e) {
        PyErr_SetString(exceptions().settings.ptr(), e.what());
    } catch (const ClosedError& e) {
        PyErr_SetString(exceptions().closed.ptr(), e.what());
    } catch (const BusyError& e) {
        PyErr_SetString(exceptions().busy.ptr(), e.what());
    } catch (const Error& e) {
        PyErr_SetString(exceptions().error.ptr(), e.what());
    } catch (const quorvian::LinkError& e) {
        PyErr_SetString(exceptions().link.ptr(), e.what());
    } catch (const quorvian::ValueError& e) {
        PyErr_SetString(exceptions().reply.ptr(), e.what());
    } catch (const std::invalid_argument& e) {
        // Covers toWords' "empty command", which becomes the built-in ValueError.
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown failure");
    }
}

// Handles an exception kept as an exception_ptr rather than one in flight: rethrowing it reuses
// setPythonError's mapping. Fetching then moves the indicator into the error_already_set, which
// leaves it clear, and its value is the exception object.
py::object pythonErrorFor(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (...) {
        setPythonError();
    }
    py::error_already_set fetched; // takes the indicator
    return fetched.value();
}

bool useNumpy()
{
    // Only the first call imports; a failed import is cached as false, so later calls do not retry
    // it.
    if (!g_useNumpy) {
        try {
            py::module_::import("numpy");
            g_useNumpy = true;
        } catch (py::error_already_set&) {
            g_useNumpy = false;
        }
    }
    return *g_useNumpy;
}

void setUseNumpy(bool on)
{
    if (on)
        py::module_::import("numpy"); // ImportError here, not at the next reply
    // Switching off never imports anything.
    g_useNumpy = on;
}

namespace
{

// The list is sized first and then filled by index.
py::list doubleList(const QVector<double>& values)
{
    py::list list(values.size());
    for (int i = 0; i < values.size(); ++i)
        list[i] = py::float_(values[i]);
    return list;
}

} // namespace

py::object doubles(const QVector<double>& values)
{
    py::list list = doubleList(values);
    if (!useNumpy())
        return std::move(list);
    return py::module_::import("numpy").attr("array")(list, py::arg("dtype") = "float64");
}

py::object toPython(const quorvian::Reply& reply)
{
    using quorvian::Array;
    using quorvian::Matrix;
    if (quorvian::isNothing(reply))
        return py::none();
    if (const auto* text = std::get_if<QString>(&reply))
        return toPyStr(*text);
    if (const auto* texts = std::get_if<QStringList>(&reply)) {
        py::list list;
        for (const QString& t : *texts)
            list.append(toPyStr(t));
        return std::move(list);
    }
    if (const auto* number = std::get_if<double>(&reply))
        return py::float_(*number);
    if (const auto* array = std::get_if<Array>(&reply))
        return doubles(*array);
    // With every other alternative handled above, the reply is taken as a Matrix.
    const Matrix& matrix = std::get<Matrix>(reply);
    py::list rows;
    bool rectangular = true;
    for (const Array& row : matrix) {
        rows.append(doubleList(row));
        // Each row is compared with the first. Rows of sizes 2, 2 and 3 leave this false, and a
        // list of lists is returned instead of a 2-D float64 array.
        rectangular = rectangular && row.size() == matrix.first().size();
    }
    // An empty matrix gives an empty list; matrix.first() is never reached then, because the loop
    // does not run.
    if (!useNumpy() || !rectangular || matrix.isEmpty())
        return std::move(rows);
    return py::module_::import("numpy").attr("array")(rows, py::arg("dtype") = "float64");
}

QString toQString(const py::handle& text)
{
    return QString::fromStdString(py::cast<std::string>(text));
}

namespace
{

std::string typeName(const py::handle& value)
{
    return py::str(value.get_type().attr("__name__"));
}

} // namespace

// Anything else pybind11 can convert to double is accepted. Otherwise the message names the
// argument and the given type, as in "v_start must be a number, not str".
double toDouble(const py::handle& value, const char* name)
{
    // float("0.5") would take a text; an argument given as one is a mistake all the same.
    if (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value)) {
        try {
            return value.cast<double>();
        } catch (const py::cast_error&) {
        }
    }
    throw py::type_error(std::string(name) + " must be a number, not " + typeName(value));
}

int toInt(const py::handle& value, const char* name)
{
    try {
        return value.cast<int>();
    } catch (const py::cast_error&) {
    }
    // An int that does not fit a C int has the right type but the wrong value, so it becomes
    // SettingsError, as in "osr 99999999999 is out of range", rather than TypeError.
    if (py::isinstance<py::int_>(value))
        throw SettingsError(std::string(name) + " " + std::string(py::str(value)) +
                            " is out of range");
    throw py::type_error(std::string(name) + " must be an int, not " + typeName(value));
}

QVector<quorvian::Word> toWords(const py::handle& command)
{
    QVector<quorvian::Word> words;
    // A text is split at runs of white space with empty pieces dropped, and its words stay text: "
    // set  1 " gives "set" and "1".
    if (py::isinstance<py::str>(command)) {
        static const QRegularExpression space(QStringLiteral("\\s+"));
        for (const QString& w : toQString(command).split(space, Qt::SkipEmptyParts))
            words.append(w);
        if (words.isEmpty())
            throw std::invalid_argument("empty command");
        return words;
    }
    // Any other object is iterated; one that cannot be iterated raises Python's TypeError from
    // py::iter.
    for (const py::handle item : py::iter(command)) {
        // bool before int: Python's bool is an int.
        if (py::isinstance<py::bool_>(item))
            words.append(item.cast<bool>());
        else if (py::isinstance<py::int_>(item))
            words.append(item.cast<qint64>());
        else if (py::isinstance<py::float_>(item))
            words.append(item.cast<double>());
        else if (py::isinstance<py::str>(item))
            words.append(toQString(item));
        else
            throw std::invalid_argument("a command word must be str, bool, int or float, not " +
                                        std::string(py::str(item.get_type().attr("__name__"))));
    }
    if (words.isEmpty())
        throw std::invalid_argument("empty command");
    return words;
}

} // namespace velmorpy
