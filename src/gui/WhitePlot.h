#pragma once
// The plot of the widget kit (QCustomPlot): white, framed, SI-prefixed axis titles. The style
// sheet and the views refer to `WhitePlot` by name, so it carries Q_OBJECT and lives in no
// namespace. GUI thread only.
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

#include <qcustomplot.h>

#include "gui/PlotImage.h"

class QAction;

// Ticker that scales tick labels by the SI prefix matching the visible range and keeps the
// axis title as "Label (prefix unit)". An empty unit leaves labels and title unscaled.
class SIAxisTicker : public QCPAxisTicker
{
public:
    SIAxisTicker(QCPAxis* axis, const QString& label, const QString& unit);
    void setLabel(const QString& label, const QString& unit);
    QString label() const { return m_label; }
    QString unit() const { return m_unit; }
    double scale() const { return m_scale; } // axis value per shown tick value

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override;

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    void updateTitle(const QCPRange& range);

    QCPAxis* m_axis;
    QString m_label;
    QString m_unit;
    double m_scale = 1.0;
};

// White plot with framed axes, grid, SI-prefixed axis titles and mouse zoom and pan. Axes listed
// in autoRange() follow the data of the visible curves at every replot; dragging or wheeling
// stops that for the axes moved, a double click brings it back.
// Its context menu is its actions (Qt::ActionsContextMenu): "Save Image…" and "Copy Image",
// then whatever a view adds with addAction.
class WhitePlot : public QCustomPlot
{
    Q_OBJECT
public:
    explicit WhitePlot(const QString& xlabel = {}, const QString& xunit = {},
                       const QString& ylabel = {}, const QString& yunit = {},
                       QWidget* parent = nullptr);

    void setXLabel(const QString& label, const QString& unit = {});
    void setYLabel(const QString& label, const QString& unit = {});

    // Default: Qt::Vertical (y follows the data, x as set by the user of the plot).
    void setAutoRange(Qt::Orientations orientations);
    Qt::Orientations autoRange() const { return m_autoRange; }
    // Fit the auto-ranged axes to the visible curves now (also done before every replot).
    void applyAutoRange();

    // Shows the plot's legend inside the plot area at `offset` px from its top-left corner,
    // border RGB (83, 86, 90), fill RGB (235, 237, 245). Returns the legend (`legend`).
    // The legend is drawn only while it lists something, and fills columns of
    // kInsetLegendRows entries side by side, so a long one stays in the corner.
    QCPLegend* showInsetLegend(const QPoint& offset = QPoint(5, 5));
    static constexpr int kInsetLegendRows = 5;

    // Gives the axis rects of `plots` common left and right margins, so that plots stacked one
    // above the other keep their value axes in line whatever their tick labels' widths. The
    // plots must outlive nothing but each other (the views own them together).
    static void shareMargins(const QList<WhitePlot*>& plots);

    SIAxisTicker* xTicker() const { return m_xTicker.data(); }
    SIAxisTicker* yTicker() const { return m_yTicker.data(); }

    // A picture file and its size. An empty path: nothing to save.
    struct ImageChoice {
        QString path;
        plotimage::ImageSize size;
    };
    // Asks where to save the picture and at which size (caption, folder, file types, the plot's
    // size); none when the user cancelled. The plot asks nothing itself: MainWindow answers
    // through its Prompts, tests from a script. Unset, "Save Image…" saves nothing.
    std::function<std::optional<ImageChoice>(const QString& caption, const QString& dir,
                                             const QString& filters, const QSize& plotSize)>
        chooseImage;

    // "Save Image…": asks through chooseImage, writes the file (PNG, SVG or PDF by its suffix)
    // and reports on `imagesig`. The folder is remembered in the settings store.
    void saveImage();
    // "Copy Image": the plot as shown, at its size, antialiased, onto the clipboard.
    void copyImage();
    // The pictures of both carry a legend of the visible named curves (plotimage::ImageLegend):
    // for a plot whose curves are named beside it on screen. Off by default.
    bool legendInImages = false;

    QAction* saveImageAction;
    QAction* copyImageAction;

    // The settings key of the last folder an image was saved to.
    static QString imageFolderKey() { return QStringLiteral("Plots/imagedir"); }

signals:
    // Declared for users of the plot; nothing emits it.
    void coordsig(const QVariantList& coords);
    // What became of a "Save Image…": "Image saved", "Saving cancelled" or the failure.
    void imagesig(const QString& message);

protected:
    // A plot on a tab never shown is resized to nothing when a readout elsewhere is drawn off
    // screen: drawing it then only makes the painter warn (no paint device). It is drawn when it
    // gets a size.
    void resizeEvent(QResizeEvent* event) override;

private:
    // The ranges and layout that the next replot will make, without drawing them.
    void prepareLayout();
    // After a layout that will be drawn: a partner drawn with other margins is drawn again.
    void alignPartners();
    // Last drawn with left or right margins other than `other`'s last drawn ones.
    bool drawnApartFrom(const WhitePlot& other) const;

    QSharedPointer<SIAxisTicker> m_xTicker;
    QSharedPointer<SIAxisTicker> m_yTicker;
    Qt::Orientations m_autoRange = Qt::Vertical;
    Qt::Orientations m_defaultAutoRange = Qt::Vertical;
    bool m_insetLegend = false;
    QList<QPointer<WhitePlot>> m_marginPartners;
    bool m_layoutOnly = false; // prepareLayout is running
    QMargins m_drawnMargins;   // of the layout last drawn
};
