#pragma once
// Shared fixtures of the controller suites: a scripted answer to every question and file
// choice, and a window built with it against a fresh settings store.
#include "MainWindow.h"
#include "Prompts.h"

#include <QCoreApplication>
#include <QList>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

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

    QList<QMessageBox::StandardButton> answers; // taken in order; none left: NoButton
    QList<FileChoice> files;                    // taken in order; none left: cancelled
    QStringList asked, texts, captions, dirs, filterLists;
};

// A settings store of this process alone: suites run in parallel and clear it freely.
inline void useTestSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    static QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velmor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Front Panel"));
}

struct WindowFixture {
    ScriptedPrompts* prompts = nullptr; // owned by the window
    std::unique_ptr<MainWindow> window;

    WindowFixture()
    {
        auto p = std::make_unique<ScriptedPrompts>();
        prompts = p.get();
        window = std::make_unique<MainWindow>(std::move(p));
    }
    MainWindow* operator->() const { return window.get(); }
};
