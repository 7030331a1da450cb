/*
 * Redirects settings once per suite, then gives each test a fresh window, closed afterwards.
 */
#include "WindowSuite.h"

#include "TestSettings.h"

#include <QtTest>

void WindowSuite::initTestCase()
{
    useTestSettings();
    QVERIFY(m_dir.isValid());
}

void WindowSuite::init()
{
    m_w = WindowFixture::fresh();
}

void WindowSuite::cleanup()
{
    WindowFixture::close(m_w);
}
