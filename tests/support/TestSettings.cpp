/*
 * Points the settings store and standard paths at a temporary directory of this process. The
 * directory is static, so its path stays valid until the process exits.
 */
#include "TestSettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

void useTestSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    static QTemporaryDir dir; // removed when the process ends
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velmor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Front Panel"));
}
