#pragma once
// What the IV plot's legend lists. Link the `gui` target to use it.
#include "gui/IVGraph.h"

#include <QStringList>

// The names of the legend's curve entries, in the legend's order.
inline QStringList legendNames(const IVGraph* graph)
{
    QStringList names;
    for (int i = 0; i < graph->iv_legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(graph->iv_legend->item(i)))
            names << item->plottable()->name();
    return names;
}
