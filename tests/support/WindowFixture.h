#pragma once
// The program's window answering its questions from a script, built against a cleared settings
// store (call useTestSettings() once first). Link the `velmor-app` target to use it.
#include "ScriptedPrompts.h"
#include "main/MainWindow.h"

#include <QSettings>
#include <memory>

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

    // What each window test's init() does: a cleared store, then a new window.
    static std::unique_ptr<WindowFixture> fresh()
    {
        QSettings().clear();
        return std::make_unique<WindowFixture>();
    }
    // What each window test's cleanup() does: unsaved data discarded, so the window goes
    // without the unsaved question.
    static void close(std::unique_ptr<WindowFixture>& fixture)
    {
        if (fixture && fixture->window)
            fixture->window->setWindowTitle(fixture->window->title);
        fixture.reset();
    }
};
