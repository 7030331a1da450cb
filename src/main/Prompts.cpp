/*
 * Implements the dialog-backed Prompts: each method passes its arguments to one Qt static dialog
 * and turns the outcome into the interface's shape, an empty path for a cancelled save and none
 * for a cancelled text input. withChosenSuffix is a free helper that callers apply afterwards to
 * the path and filter returned by saveFileName.
 */
#include "main/Prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QRegularExpression>

QMessageBox::StandardButton DialogPrompts::ask(QWidget* parent, const QString& title,
                                               const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::question(parent, title, text, buttons, defaultButton);
}

Prompts::FileChoice DialogPrompts::saveFileName(QWidget* parent, const QString& caption,
                                                const QString& dir, const QString& filters)
{
    FileChoice choice;
    // getSaveFileName writes the file type picked in the dialog into choice.filter through the
    // pointer, so the path and its type come back together.
    choice.path = QFileDialog::getSaveFileName(parent, caption, dir, filters, &choice.filter);
    return choice;
}

std::optional<QString> DialogPrompts::askText(QWidget* parent, const QString& title,
                                              const QString& label, const QString& text)
{
    // Only ok tells a cancel from an accepted empty line; an accepted empty line returns an empty
    // string, not none.
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

std::optional<plotimage::ImageSize> DialogPrompts::imageSize(QWidget* parent, const QSize& plotSize,
                                                             bool raster)
{
    return plotimage::askImageSize(parent, plotSize, raster);
}

QString withChosenSuffix(const QString& path, const QString& filter)
{
    // An empty path, as from a cancelled dialog, and a name that already has a suffix both come
    // back unchanged.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    // Example: path "data" with filter "CSV (*.csv)" gives "data.csv"; a filter with no "*.x"
    // pattern leaves the path as it is, and with several patterns the first wins.
    return m.hasMatch() ? path + QLatin1Char('.') + m.captured(1) : path;
}
