#pragma once
// The plots' global colours: every WhitePlot built afterwards takes them. Call applyPlotTheme()
// before any plot exists; calling it again only affects plots built later. GUI thread only.
#include <QColor>

struct PlotTheme {
    QColor background = Qt::white;
    QColor foreground = Qt::black; // axes, text, grid
};

void applyPlotTheme(const QColor& background = Qt::white, const QColor& foreground = Qt::black);
const PlotTheme& plotTheme();
