#pragma once
// A text file's lines as the suites compare them. Needs QtCore only.
#include <QFile>
#include <QString>
#include <QStringList>

// The lines of the UTF-8 file at `path`, empty ones left out; none when it cannot be read. A
// carriage return stays part of its line, so a file written with CRLF does not pass as LF.
inline QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
