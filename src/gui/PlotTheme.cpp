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

QColor curvePaletteColour(int n)
{
    // Ordered so that neighbours differ most: vermillion, blue, bluish green, reddish purple,
    // sky blue, orange, black, yellow.
    static const QColor palette[kCurvePaletteSize] = {
        QColor(213, 94, 0),   QColor(0, 114, 178), QColor(0, 158, 115), QColor(204, 121, 167),
        QColor(86, 180, 233), QColor(230, 159, 0), QColor(0, 0, 0),     QColor(240, 228, 66)};
    const int k = n % kCurvePaletteSize;
    return palette[k < 0 ? k + kCurvePaletteSize : k];
}

const PlotTheme& plotTheme()
{
    return theme();
}
