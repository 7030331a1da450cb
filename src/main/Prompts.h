#pragma once
// The questions and file choices of the controller go through this one interface, owned by
// MainWindow. The default asks with QMessageBox and QFileDialog; tests substitute one that
// answers from a script, so no test waits on a modal loop. GUI thread only.
#include "gui/PlotImage.h"

#include <QMessageBox>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

class Prompts
{
public:
    struct FileChoice {
        QString path;   // empty: the dialog was cancelled
        QString filter; // the file type chosen in the dialog
    };

    virtual ~Prompts() = default;
    // A question box; returns the button pressed (NoButton when closed without a choice).
    virtual QMessageBox::StandardButton ask(QWidget* parent, const QString& title,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) = 0;
    // A save-file dialog.
    virtual FileChoice saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filters) = 0;
    // A one-line text input starting with `text`; none when cancelled.
    virtual std::optional<QString> askText(QWidget* parent, const QString& title,
                                           const QString& label, const QString& text) = 0;
    // The size of a plot's picture, offered at the plot's own; none when cancelled. `raster`: a
    // PNG, which also takes a pixel scale. Unless overridden, the plot's own size, unasked.
    virtual std::optional<plotimage::ImageSize> imageSize(QWidget* parent, const QSize& plotSize,
                                                          bool raster)
    {
        Q_UNUSED(parent)
        Q_UNUSED(raster)
        return plotimage::ImageSize{plotSize, 1};
    }
};

class DialogPrompts : public Prompts
{
public:
    QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override;
    FileChoice saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filters) override;
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                   const QString& text) override;
    std::optional<plotimage::ImageSize> imageSize(QWidget* parent, const QSize& plotSize,
                                                  bool raster) override;
};

// A name typed without a suffix takes the suffix of the chosen file type ("CSV (...) (*.csv)"
// gives ".csv"); a name that has one keeps it, since the suffix decides the delimiter.
QString withChosenSuffix(const QString& path, const QString& filter);
