#pragma once
// The library logger "Quorvian"; level from LOG (debug, info, warn, error; default warn).
#include <QLoggingCategory>

namespace quorvian
{
const QLoggingCategory& log();
} // namespace quorvian
