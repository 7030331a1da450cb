#pragma once
// The controller's logging category, shared by the files MainWindow is split into.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
