#include "gui/PlotTheme.h"

namespace
{
PlotTheme& theme()
{
    static PlotTheme t;
    return t;
}
} // namespace

void applyPlotTheme(const QColor& background, const QColor& foreground)
{
    theme().background = background;
    theme().foreground = foreground;
}

const PlotTheme& plotTheme()
{
    return theme();
}
