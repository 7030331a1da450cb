#include "gui/WhitePlot.h"

#include "gui/PlotTheme.h"
#include "gui/SIFormat.h"
#include "util/StoredSetting.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSettings>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kIvLegendBorder[] = {83, 86, 90};
constexpr int kIvLegendFill[] = {235, 237, 245};
} // namespace

SIAxisTicker::SIAxisTicker(QCPAxis* axis, const QString& label, const QString& unit) : m_axis(axis)
{
    setLabel(label, unit);
}

void SIAxisTicker::setLabel(const QString& label, const QString& unit)
{
    m_label = label;
    m_unit = unit;
    updateTitle(m_axis ? m_axis->range() : QCPRange());
}

void SIAxisTicker::updateTitle(const QCPRange& range)
{
    QString prefix;
    m_scale = 1.0;
    if (!m_unit.isEmpty()) {
        const SIPrefix p = siPrefixFor(std::max(std::fabs(range.lower), std::fabs(range.upper)));
        m_scale = p.scale();
        prefix = p.prefix;
    }
    QString title = m_label;
    if (!m_unit.isEmpty())
        title += (title.isEmpty() ? QString() : QStringLiteral(" ")) + '(' + prefix + m_unit + ')';
    // QCPAxis::setLabel only invalidates the margin cache; safe to call while ticks are made.
    if (m_axis)
        m_axis->setLabel(title);
}

void SIAxisTicker::generate(const QCPRange& range, const QLocale& locale, QChar formatChar,
                            int precision, QVector<double>& ticks, QVector<double>* subTicks,
                            QVector<QString>* tickLabels)
{
    updateTitle(range);
    QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
}

QString SIAxisTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                   int precision)
{
    return QCPAxisTicker::getTickLabel(tick / m_scale, locale, formatChar, precision);
}

WhitePlot::WhitePlot(const QString& xlabel, const QString& xunit, const QString& ylabel,
                     const QString& yunit, QWidget* parent)
    : QCustomPlot(parent), saveImageAction(new QAction(tr("Save Image\u2026"), this)),
      copyImageAction(new QAction(tr("Copy Image"), this))
{
    // The menu lists the plot's actions: views append theirs after these two.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    addAction(saveImageAction);
    addAction(copyImageAction);
    connect(saveImageAction, &QAction::triggered, this, [this] { saveImage(); });
    connect(copyImageAction, &QAction::triggered, this, [this] { copyImage(); });
    // Wide curves that QCustomPlot draws itself (exports, the IV curves) are stroked segment by
    // segment: without antialiasing that costs about half of stroking them as one polyline.
    setPlottingHint(QCP::phFastPolylines, true);
    // Grid lines are horizontal and vertical: antialiasing them only blurs them and costs time.
    setNotAntialiasedElements(QCP::aeGrid | QCP::aeSubGrid | QCP::aeZeroLine);
    // Nothing is drawn on the overlay layer (no selection rectangle): as a buffer of its own it
    // would be cleared and blended over the plot on every redraw.
    if (QCPLayer* overlay = layer(QStringLiteral("overlay")))
        overlay->setMode(QCPLayer::lmLogical);

    const PlotTheme& theme = plotTheme();
    setBackground(theme.background);
    axisRect()->setBackground(theme.background);
    // The plot fills all of itself with that colour, so what lies behind it (a group box with
    // its frame and title) need not be painted first at every redraw.
    setAttribute(Qt::WA_OpaquePaintEvent, theme.background.alpha() == 255);

    // Top and right axes mirror the ranges and ticks and carry no values: a framed plot.
    axisRect()->setupFullAxesBox(true);

    m_xTicker.reset(new SIAxisTicker(xAxis, xlabel, xunit));
    m_yTicker.reset(new SIAxisTicker(yAxis, ylabel, yunit));
    xAxis->setTicker(m_xTicker);
    xAxis2->setTicker(m_xTicker);
    yAxis->setTicker(m_yTicker);
    yAxis2->setTicker(m_yTicker);

    QFont labelFont = font();
    labelFont.setPointSize(12);
    QFont tickFont = font();
    tickFont.setPointSize(10);
    QColor gridColour = theme.foreground;
    gridColour.setAlpha(40);
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        axis->setBasePen(QPen(theme.foreground, 1));
        axis->setTickPen(QPen(theme.foreground, 1));
        axis->setSubTickPen(QPen(theme.foreground, 1));
        axis->setLabelColor(theme.foreground);
        axis->setTickLabelColor(theme.foreground);
        axis->setLabelFont(labelFont);
        axis->setTickLabelFont(tickFont);
        axis->setTickLabelPadding(5);
        axis->grid()->setPen(QPen(gridColour, 1, Qt::SolidLine));
        axis->grid()->setZeroLinePen(QPen(gridColour, 1, Qt::SolidLine));
    }
    xAxis->grid()->setVisible(true);
    yAxis->grid()->setVisible(true);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    connect(this, &QCustomPlot::beforeReplot, this, &WhitePlot::applyAutoRange);
    // A user who drags or zooms takes over those axes; a double click hands them back.
    connect(this, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        if (event->buttons() & Qt::LeftButton)
            m_autoRange &= ~axisRect()->rangeDrag();
    });
    connect(this, &QCustomPlot::mouseWheel, this,
            [this](QWheelEvent*) { m_autoRange &= ~axisRect()->rangeZoom(); });
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) {
        m_autoRange = m_defaultAutoRange;
        replot();
    });
}

void WhitePlot::setXLabel(const QString& label, const QString& unit)
{
    m_xTicker->setLabel(label, unit);
}

void WhitePlot::setYLabel(const QString& label, const QString& unit)
{
    m_yTicker->setLabel(label, unit);
}

void WhitePlot::setAutoRange(Qt::Orientations orientations)
{
    m_autoRange = orientations;
    m_defaultAutoRange = orientations;
}

namespace
{
// Pads a data range so the curve does not touch the frame; a flat curve gets a band around it.
QCPRange padded(QCPRange r)
{
    double pad = (r.upper - r.lower) * 0.02;
    if (pad <= 0.0)
        pad = r.lower == 0.0 ? 1.0 : std::fabs(r.lower) * 0.05;
    return QCPRange(r.lower - pad, r.upper + pad);
}
} // namespace

void WhitePlot::applyAutoRange()
{
    const bool autoX = m_autoRange.testFlag(Qt::Horizontal);
    const bool autoY = m_autoRange.testFlag(Qt::Vertical);
    if (!autoX && !autoY)
        return;
    bool haveKeys = false, haveValues = false;
    QCPRange keys, values;
    for (int i = 0; i < plottableCount(); ++i) {
        QCPAbstractPlottable* p = plottable(i);
        if (!p->realVisibility() || p->keyAxis() != xAxis || p->valueAxis() != yAxis)
            continue;
        bool found = false;
        if (autoX) {
            const QCPRange r = p->getKeyRange(found);
            if (found) {
                keys = haveKeys
                           ? QCPRange(std::min(keys.lower, r.lower), std::max(keys.upper, r.upper))
                           : r;
                haveKeys = true;
            }
        }
        if (autoY) {
            // With a fixed x range, follow only the part of the curve that is in view.
            const QCPRange r =
                p->getValueRange(found, QCP::sdBoth, autoX ? QCPRange() : xAxis->range());
            if (found) {
                values = haveValues ? QCPRange(std::min(values.lower, r.lower),
                                               std::max(values.upper, r.upper))
                                    : r;
                haveValues = true;
            }
        }
    }
    if (haveKeys)
        xAxis->setRange(padded(keys));
    if (haveValues)
        yAxis->setRange(padded(values));
}

QCPLegend* WhitePlot::showInsetLegend(const QPoint& offset)
{
    if (!m_insetLegend) {
        m_insetLegend = true;
        // An empty legend would draw an empty frame in the corner of the plot.
        connect(this, &QCustomPlot::beforeReplot, this,
                [this] { legend->setVisible(legend->itemCount() > 0); });
    }
    legend->setVisible(legend->itemCount() > 0);
    // Down a column, then the next column to the right: a dozen entries would otherwise reach
    // half-way down the plot.
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst);
    legend->setWrap(kInsetLegendRows);
    legend->setBorderPen(QPen(QColor(kIvLegendBorder[0], kIvLegendBorder[1], kIvLegendBorder[2])));
    legend->setBrush(QColor(kIvLegendFill[0], kIvLegendFill[1], kIvLegendFill[2]));
    legend->setTextColor(plotTheme().foreground);
    QCPLayoutInset* inset = axisRect()->insetLayout();
    inset->setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
    inset->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    inset->setMargins(QMargins(offset.x(), offset.y(), offset.x(), offset.y()));
    return legend;
}

void WhitePlot::shareMargins(const QList<WhitePlot*>& plots)
{
    if (plots.size() < 2)
        return;
    // Each axis rect takes the widest of the group's margins. The group reads the partners'
    // margins from their tick labels as they stand, so before a plot is laid out its partners
    // are brought up to date (their ranges and ticks, not their pictures); a partner drawn with
    // other margins is then drawn again.
    auto* group = new QCPMarginGroup(plots.first());
    for (WhitePlot* plot : plots) {
        plot->axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, group);
        for (WhitePlot* other : plots)
            if (other != plot)
                plot->m_marginPartners.append(other);
        connect(plot, &QCustomPlot::beforeReplot, plot, [plot] {
            for (const QPointer<WhitePlot>& other : plot->m_marginPartners)
                if (other)
                    other->prepareLayout();
        });
        connect(plot, &QCustomPlot::afterLayout, plot, &WhitePlot::alignPartners);
    }
}

void WhitePlot::resizeEvent(QResizeEvent* event)
{
    if (event->size().isEmpty()) {
        setViewport(rect());
        return;
    }
    QCustomPlot::resizeEvent(event);
}

void WhitePlot::prepareLayout()
{
    applyAutoRange();
    m_layoutOnly = true;
    updateLayout();
    m_layoutOnly = false;
}

void WhitePlot::alignPartners()
{
    if (m_layoutOnly)
        return;
    // This layout is about to be drawn.
    m_drawnMargins = axisRect()->margins();
    for (const QPointer<WhitePlot>& other : m_marginPartners) {
        if (!other || !other->drawnApartFrom(*this))
            continue;
        // At the next turn of the event loop, and only if the partner has not been drawn with
        // these margins meanwhile: plots replotted one after the other (the Data Plots' refresh)
        // are then drawn once each, not a second time for a layout they already have.
        QPointer<WhitePlot> self(this);
        QMetaObject::invokeMethod(
            other,
            [self, other] {
                if (self && other && other->drawnApartFrom(*self))
                    other->replot(QCustomPlot::rpQueuedRefresh);
            },
            Qt::QueuedConnection);
    }
}

bool WhitePlot::drawnApartFrom(const WhitePlot& other) const
{
    return m_drawnMargins.left() != other.m_drawnMargins.left() ||
           m_drawnMargins.right() != other.m_drawnMargins.right();
}

void WhitePlot::saveImage()
{
    if (!chooseImage)
        return;
    QSettings settings;
    QString dir = util::storedSetting(settings, imageFolderKey()).toString();
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::homePath();
    const std::optional<ImageChoice> choice =
        chooseImage(tr("Save Image"), dir, plotimage::fileFilters(), size());
    if (!choice || choice->path.isEmpty()) {
        emit imagesig(tr("Saving cancelled"));
        return;
    }
    plotimage::ImageSize imageSize = choice->size;
    if (imageSize.size.isEmpty())
        imageSize.size = size();
    QString error;
    std::optional<plotimage::ImageLegend> legendShown;
    if (legendInImages)
        legendShown.emplace(*this);
    if (!plotimage::savePlotStack({this}, choice->path, imageSize, &error)) {
        emit imagesig(tr("Error, unable to save image: ") + error);
        return;
    }
    settings.setValue(imageFolderKey(), QFileInfo(choice->path).absolutePath());
    emit imagesig(tr("Image saved"));
}

void WhitePlot::copyImage()
{
    std::optional<plotimage::ImageLegend> legendShown;
    if (legendInImages)
        legendShown.emplace(*this);
    QApplication::clipboard()->setImage(plotimage::renderImage(*this, size()));
}
