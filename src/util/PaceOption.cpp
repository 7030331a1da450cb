/*
 * Keeps the pace in the default QSettings store and snaps both reads and writes to the fixed list
 * of choices, so only a listed value is stored or returned.
 */
#include "util/PaceOption.h"

#include "util/StoredSetting.h"

#include <QSettings>

namespace util
{
namespace
{
const QString kPaceKey = QStringLiteral("loop/readingsPerSecond");

// The choice among paceChoices() that `hz` is, or 0.
double known(double hz)
{
    for (double choice : paceChoices())
        if (choice == hz)
            return choice;
    return 0.0;
}
} // namespace

const QVector<double>& paceChoices()
{
    static const QVector<double> choices{0.0, 100.0, 50.0, 20.0, 10.0, 5.0,
                                         2.0, 1.0,   0.5,  0.2,  0.1};
    return choices;
}

double paceOption()
{
    const QSettings s;
    bool ok = false;
    const double hz = storedSetting(s, kPaceKey, 0.0).toDouble(&ok);
    return ok ? known(hz) : 0.0;
}

void setPaceOption(double hz)
{
    QSettings s;
    s.setValue(kPaceKey, known(hz));
}

} // namespace util
