#include "util/SaveLoadData.h"

#include "util/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace util
{

namespace
{

#ifdef Q_OS_WIN
const QString kLineEnd = QStringLiteral("\r\n");
#else
const QString kLineEnd = QStringLiteral("\n");
#endif

QString cellText(const Cell& cell)
{
    struct {
        QString operator()(const QString& s) const { return s; }
        QString operator()(qint64 i) const { return QString::number(i); }
        QString operator()(double d) const { return numberText(d); }
        QString operator()(Absent) const { return QString(); }
        QString operator()(bool b) const
        {
            return b ? QStringLiteral("True") : QStringLiteral("False");
        }
    } visitor;
    return std::visit(visitor, cell);
}

QByteArray buildText(const Table& rows, QChar delimiter)
{
    QString text;
    for (const Row& row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const Cell& cell : row)
            cells << cellText(cell);
        text += cells.join(delimiter);
        text += kLineEnd;
    }
    // UTF-8 whatever the locale: the content is ASCII in practice, and a file must not
    // change with the user's language settings.
    return text.toUtf8();
}

bool mayWrite(const QString& path)
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
#else
    return QFileInfo(path).isWritable();
#endif
}

// A refusal we can see before touching anything: an existing target we may not write, or a
// new file in a directory we may not write into. Checked first because renaming a new file
// into place would otherwise silently replace a read-only one.
bool refusedUpFront(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return !mayWrite(path);
    const QFileInfo dir(info.absolutePath());
    return dir.isDir() && !mayWrite(dir.absoluteFilePath());
}

bool isRegularOrMissing(const QString& path)
{
    std::error_code ec;
    const auto st = std::filesystem::status(QFile::encodeName(path).toStdString(), ec);
    if (ec || st.type() == std::filesystem::file_type::not_found)
        return true;
    return st.type() == std::filesystem::file_type::regular;
}

SaveResult denied()
{
    SaveResult r;
    r.permissionDenied = true;
    r.reason = QStringLiteral("permission was denied");
    return r;
}

SaveResult failed(const QString& path, const QString& why)
{
    SaveResult r;
    r.reason = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), why);
    return r;
}

SaveResult ok()
{
    SaveResult r;
    r.ok = true;
    return r;
}

// The target may be written but the directory holding it may not: nothing can be created beside
// it to rename in, so it can only be written in place.
bool onlyWritableInPlace(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && mayWrite(path) && !mayWrite(info.absolutePath());
}

SaveResult writeDirect(const QByteArray& bytes, const QString& path, QIODevice::OpenMode mode)
{
    QFile file(path);
    errno = 0;
    if (!file.open(mode | QIODevice::Unbuffered)) {
        // A refusal by the file itself (a lock, an attribute, an access list) that the
        // permission bits did not show.
        const int err = errno;
        if (refusedUpFront(path) || err == EACCES || err == EPERM)
            return denied();
        return failed(path, file.errorString());
    }
    const qint64 before = file.size();
    // One write of the whole text, so a row is never left half-written by us.
    const qint64 n = file.write(bytes);
    if (n != bytes.size()) {
        const QString why =
            n < 0 ? file.errorString()
                  : QStringLiteral("only %1 of %2 bytes written").arg(n).arg(bytes.size());
        // A disk that filled part-way must not leave a partial line for the next row to
        // continue: cut the file back to what it held (a device such as /dev/full has no size).
        if (n > 0 && file.isOpen() && !file.isSequential())
            file.resize(before);
        return failed(path, why);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failed(path, file.errorString());
    return ok();
}

} // namespace

QChar delimiterFor(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < name.size() - 1) {
        const QStringRef suffix = name.midRef(dot);
        if (suffix.compare(QLatin1String(".txt"), Qt::CaseInsensitive) == 0)
            return QLatin1Char('\t');
    }
    return QLatin1Char(',');
}

SaveResult saveToFile(const Table& rows, const QString& path)
{
    const QByteArray bytes = buildText(rows, delimiterFor(path));
    if (refusedUpFront(path))
        return denied();
    // A device or pipe cannot be replaced by renaming; it is written as it is. So is a file in a
    // folder the user may not write into: there the old content is not kept if the disk fills.
    if (!isRegularOrMissing(path) || onlyWritableInPlace(path))
        return writeDirect(bytes, path, QIODevice::WriteOnly | QIODevice::Truncate);

    // Written beside the target and renamed into place: a full disk or a crash half-way
    // leaves the old content whole.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    // Unbuffered: a short write (disk full, file-size limit) must show in write()'s count;
    // a buffered flush can lose it, and the truncated file would be committed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (refusedUpFront(path))
            return denied();
        return failed(path, file.errorString());
    }
    const qint64 n = file.write(bytes);
    if (n != bytes.size()) {
        const QString why =
            n < 0 ? file.errorString()
                  : QStringLiteral("only %1 of %2 bytes written").arg(n).arg(bytes.size());
        file.cancelWriting();
        return failed(path, why);
    }
    if (!file.commit())
        return failed(path, file.errorString());
    return ok();
}

SaveResult appendToFile(const Table& rows, const QString& path)
{
    const QByteArray bytes = buildText(rows, delimiterFor(path));
    if (refusedUpFront(path))
        return denied();
    return writeDirect(bytes, path, QIODevice::WriteOnly | QIODevice::Append);
}

} // namespace util
