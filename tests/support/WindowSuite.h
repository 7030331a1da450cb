#pragma once
// The base of a window suite: a settings store of the process alone, a temporary directory, and
// for each test a new window answering from a script (WindowFixture), closed after it. Qt Test
// runs these slots for the derived suite. Link the `velmor_window_suite` target to use it.
#include "WindowFixture.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>

class WindowSuite : public QObject
{
    Q_OBJECT
protected:
    MainWindow* w() const { return m_w->window.get(); }
    ScriptedPrompts* prompts() const { return m_w->prompts; }

    QTemporaryDir m_dir;
    std::unique_ptr<WindowFixture> m_w;

protected slots:
    void initTestCase();
    void init();
    void cleanup();
};
