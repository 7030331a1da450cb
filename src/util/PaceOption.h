#pragma once
// The window's "Readings per second": how often the live loop starts a pass, kept in the
// program's settings store. Thread: any that may use QSettings; no GUI.
#include <QVector>

namespace util
{

// The choices offered, in passes a second, as the Options list shows them: 0 first, "As fast as
// the instrument answers" (the default), then 100 down to 0.1.
const QVector<double>& paceChoices();

// The stored choice; anything else stored (edited by hand, damaged) reads as 0.
double paceOption();
// Stores one of paceChoices(); any other value stores 0.
void setPaceOption(double hz);

} // namespace util
