#pragma once
// The plots' global colours: every WhitePlot built afterwards takes them. Call applyPlotTheme()
// before any plot exists; calling it again only affects plots built later. GUI thread only.
#include <QColor>

struct PlotTheme {
    QColor background = Qt::white;
    QColor foreground = Qt::black; // axes, text, grid
};

// Colours for curves told apart by colour alone (the IV plot's sweeps): Okabe and Ito's eight,
// chosen to stay distinct from one another, also for colour-blind readers. Curve n takes colour
// n mod kCurvePaletteSize; the pale yellow comes last.
constexpr int kCurvePaletteSize = 8;
QColor curvePaletteColour(int n);

void applyPlotTheme(const QColor& background = Qt::white, const QColor& foreground = Qt::black);
const PlotTheme& plotTheme();
