#include "quorvian/Log.h"

#include <QByteArray>
#include <QtGlobal>

namespace quorvian
{

namespace
{
QtMsgType levelFromEnvironment()
{
    const QByteArray level = qgetenv("LOG").trimmed().toLower();
    if (level == "debug")
        return QtDebugMsg;
    if (level == "info")
        return QtInfoMsg;
    if (level == "error")
        return QtCriticalMsg;
    return QtWarningMsg; // unset, "warn" or anything else
}
} // namespace

// Qt's default message handler already writes to standard error, and an application that
// installed its own keeps it.
const QLoggingCategory& log()
{
    static const QLoggingCategory category("Quorvian", levelFromEnvironment());
    return category;
}

} // namespace quorvian
