#pragma once
// Answers every question and file choice of the controller from a script, and records what was
// asked, so no test waits on a modal loop. Link the `velmor-app` target to use it.
#include "main/Prompts.h"

#include <QList>
#include <QStringList>

class ScriptedPrompts : public Prompts
{
public:
    QMessageBox::StandardButton ask(QWidget*, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons,
                                    QMessageBox::StandardButton) override
    {
        asked << title;
        texts << text;
        return answers.isEmpty() ? QMessageBox::NoButton : answers.takeFirst();
    }
    FileChoice saveFileName(QWidget*, const QString& caption, const QString& dir,
                            const QString& filters) override
    {
        captions << caption;
        dirs << dir;
        filterLists << filters;
        return files.isEmpty() ? FileChoice{} : files.takeFirst();
    }
    std::optional<QString> askText(QWidget*, const QString& title, const QString& label,
                                   const QString& text) override
    {
        textTitles << title;
        textLabels << label;
        textStarts << text;
        return typed.isEmpty() ? std::nullopt : typed.takeFirst();
    }

    std::optional<plotimage::ImageSize> imageSize(QWidget*, const QSize& plotSize,
                                                  bool raster) override
    {
        sizesOffered << plotSize;
        rasterAsked << raster;
        if (imageSizes.isEmpty())
            return plotimage::ImageSize{plotSize, 1};
        return imageSizes.takeFirst();
    }

    QList<QMessageBox::StandardButton> answers; // taken in order; none left: NoButton
    QList<FileChoice> files;                    // taken in order; none left: cancelled
    QList<std::optional<QString>> typed;        // the texts typed, in order; none left: cancelled
    QStringList asked, texts, captions, dirs, filterLists;
    QStringList textTitles, textLabels, textStarts;
    // Picture sizes, taken in order (none: cancelled); none left: the plot's own size.
    QList<std::optional<plotimage::ImageSize>> imageSizes;
    QList<QSize> sizesOffered;
    QList<bool> rasterAsked;
};
