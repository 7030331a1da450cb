#include "gui/IVGraph.h"

#include "gui/IVPlotTools.h"
#include "gui/PlotImage.h"
#include "gui/PlotTheme.h"
#include "gui/SIFormat.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// A legend entry drawn faded while its curve is hidden, line and name alike.
class IVLegendItem : public QCPPlottableLegendItem
{
public:
    IVLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable)
        : QCPPlottableLegendItem(legend, plottable)
    {
    }

protected:
    void draw(QCPPainter* painter) override
    {
        const qreal opacity = painter->opacity();
        if (!plottable()->visible())
            painter->setOpacity(opacity * 0.35);
        QCPPlottableLegendItem::draw(painter);
        painter->setOpacity(opacity);
    }
};

// The last line of a legend that lists only its first entries: how many it leaves out.
class MoreLegendItem : public QCPAbstractLegendItem
{
public:
    MoreLegendItem(QCPLegend* legend, int count) : QCPAbstractLegendItem(legend), m_count(count)
    {
        setSelectable(false);
    }
    int count() const { return m_count; }
    void setCount(int count) { m_count = count; }
    QString text() const { return QCoreApplication::translate("IVGraph", "+%1 more").arg(m_count); }

    // As high as a curve's entry, so the rows stay even.
    QSize minimumOuterSizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int iconHeight = mParentLegend->iconSize().height();
        const QRect box = metrics.boundingRect(0, 0, 0, iconHeight, Qt::TextDontClip, text());
        return QSize(box.width() + mMargins.left() + mMargins.right(),
                     std::max(box.height(), iconHeight) + mMargins.top() + mMargins.bottom());
    }

protected:
    void draw(QCPPainter* painter) override
    {
        painter->setFont(font());
        painter->setPen(QPen(textColor()));
        painter->drawText(mRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    int m_count;
};

// The column right of the axes that holds the legend beside them. Its top and bottom follow the
// axes' through a margin group; its own margin must not hold theirs up when they shrink, which
// the grid's default (its present margin) would.
class BesideColumn : public QCPLayoutGrid
{
protected:
    int calculateAutoMargin(QCP::MarginSide) override { return 0; }
};

// The legend's distance from the corner of the axes, and the beside column's from the axes.
constexpr int kLegendInset = 5;
// The most of the plot's width a legend beside the axes takes.
constexpr double kBesideShare = 0.5;

Qt::Alignment cornerAlignment(LegendPlace place)
{
    switch (place) {
    case LegendPlace::TopRight:
        return Qt::AlignTop | Qt::AlignRight;
    case LegendPlace::BottomLeft:
        return Qt::AlignBottom | Qt::AlignLeft;
    case LegendPlace::BottomRight:
        return Qt::AlignBottom | Qt::AlignRight;
    default:
        return Qt::AlignTop | Qt::AlignLeft;
    }
}

struct PlaceName {
    LegendPlace place;
    const char* key;
    const char* title;
};
constexpr PlaceName kPlaceNames[] = {
    {LegendPlace::TopLeft, "top-left", QT_TRANSLATE_NOOP("IVGraph", "Top Left")},
    {LegendPlace::TopRight, "top-right", QT_TRANSLATE_NOOP("IVGraph", "Top Right")},
    {LegendPlace::BottomLeft, "bottom-left", QT_TRANSLATE_NOOP("IVGraph", "Bottom Left")},
    {LegendPlace::BottomRight, "bottom-right", QT_TRANSLATE_NOOP("IVGraph", "Bottom Right")},
    {LegendPlace::Beside, "beside", QT_TRANSLATE_NOOP("IVGraph", "Beside the Plot")},
};

} // namespace

IVGraph::IVGraph(QWidget* parent)
    : QGroupBox(parent), iv_graph(new WhitePlot(tr("Voltage"), QStringLiteral("V"), tr("Current"),
                                                QStringLiteral("A"), this)),
      log_action(new QAction(tr("Log |I|"), this)), m_legendGroup(new QActionGroup(this)),
      m_besideColumn(new BesideColumn)
{
    iv_graph->setAutoRange(Qt::Horizontal | Qt::Vertical);
    iv_legend = iv_graph->showInsetLegend(QPoint(kLegendInset, kLegendInset));
    // Each curve gets the legend entry of its own kind (faded while hidden), added by hand.
    iv_graph->setAutoAddPlottableToLegend(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(iv_graph);

    m_linearTicker = iv_graph->yAxis->ticker();
    m_logTicker.reset(new SILogTicker(QStringLiteral("A")));
    // After WhitePlot's own fit (connected first): a logarithmic axis needs a fit of its own.
    connect(iv_graph, &QCustomPlot::beforeReplot, this, &IVGraph::fitLogRange);

    log_action->setCheckable(true);
    connect(log_action, &QAction::toggled, this, &IVGraph::setLogCurrent);
    // Only the user's choice is stored; a choice restored from the store is not written back.
    connect(log_action, &QAction::triggered, this,
            [](bool on) { QSettings().setValue(logCurrentKey(), on); });

    // The cursor on a layer of its own, so following the mouse redraws only the cursor.
    iv_graph->addLayer(QStringLiteral("cursor"), iv_graph->layer(QStringLiteral("legend")),
                       QCustomPlot::limAbove);
    m_cursorLayer = iv_graph->layer(QStringLiteral("cursor"));
    m_cursorLayer->setMode(QCPLayer::lmBuffered);
    // A picture shows the data, not where the mouse happened to be.
    plotimage::setScreenOnly(m_cursorLayer);
    cursor_marker = new QCPItemTracer(iv_graph);
    cursor_marker->setLayer(m_cursorLayer);
    cursor_marker->setStyle(QCPItemTracer::tsCircle);
    cursor_marker->setSize(10);
    cursor_marker->setSelectable(false);
    cursor_label = new QCPItemText(iv_graph);
    cursor_label->setLayer(m_cursorLayer);
    cursor_label->position->setType(QCPItemPosition::ptAbsolute);
    cursor_label->setTextAlignment(Qt::AlignLeft);
    cursor_label->setPadding(QMargins(4, 2, 4, 2));
    cursor_label->setColor(plotTheme().foreground);
    cursor_label->setPen(QPen(QColor(83, 86, 90)));
    cursor_label->setBrush(QColor(255, 255, 255, 230));
    cursor_label->setSelectable(false);
    hideCursor();
    iv_graph->setMouseTracking(true);
    iv_graph->installEventFilter(this);
    connect(iv_graph, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { hoverAt(event->pos()); });

    // The legend beside the axes: a column of the plot's layout, top-aligned with the axes.
    m_besideColumn->setParent(iv_graph);
    m_besideColumn->setRowSpacing(0);
    m_besideColumn->addElement(1, 0, new QCPLayoutElement(iv_graph)); // the room under it
    m_besideColumn->setRowStretchFactors({0.001, 1.0});
    m_besideColumn->setMargins(QMargins(kLegendInset, 0, kLegendInset, 0));
    m_besideColumn->setAutoMargins(QCP::msTop | QCP::msBottom);
    auto* level = new QCPMarginGroup(iv_graph);
    iv_graph->axisRect()->setMarginGroup(QCP::msTop | QCP::msBottom, level);
    m_besideColumn->setMarginGroup(QCP::msTop | QCP::msBottom, level);
    connect(iv_graph, &QCustomPlot::afterLayout, this, &IVGraph::placeLegend);

    m_legendGroup->setExclusive(true);
    for (const PlaceName& name : kPlaceNames) {
        auto* action = new QAction(tr(name.title), this);
        action->setCheckable(true);
        action->setChecked(name.place == m_legendPlace);
        action->setData(int(name.place));
        m_legendGroup->addAction(action);
        legend_actions.append(action);
        const LegendPlace place = name.place;
        connect(action, &QAction::triggered, this, [this, place] { chooseLegendPlace(place); });
    }
    // The menu depends on where the click is (a legend entry or the plot), so it is built here
    // from the plot's own actions rather than shown by Qt from them.
    iv_graph->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(iv_graph, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = contextMenu(pos);
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(iv_graph->mapToGlobal(pos));
    });

    resetPlot();
}

QColor IVGraph::curveColour(int plotNo)
{
    return curvePaletteColour(plotNo);
}

void IVGraph::replot()
{
    iv_graph->replot(QCustomPlot::rpQueuedReplot);
}

void IVGraph::resetPlot()
{
    hideCursor();
    for (QCPCurve* curve : plot_items)
        iv_graph->removePlottable(curve);
    iv_legend->clearItems();
    plot_items.clear();
    m_results.clear();
    m_madeNames.clear();
    plot_no = 0;
    m_curveNo = 0; // a new session: "Plot 1" again
    replot();
}

void IVGraph::createPlotItem(const QString& name)
{
    auto* curve = new QCPCurve(iv_graph->xAxis, iv_graph->yAxis);
    // Not by plot_no: after a removal that would give a new curve the number and the colour of
    // one still shown. A failed sweep's curve leaves m_curveNo as it was, so the next sweep
    // takes its number.
    const QString made = tr("Plot %1").arg(m_curveNo + 1);
    curve->setName(name.isEmpty() ? made : name);
    curve->setPen(QPen(curveColour(m_curveNo), 2));
    iv_legend->addItem(new IVLegendItem(iv_legend, curve));
    plot_items.append(curve);
    IVResult kept;
    kept.name = name; // empty: `made`
    m_results.append(kept);
    m_madeNames.append(made);
    replot();
}

void IVGraph::updatePlot(const IVResult& result)
{
    if (plot_no >= plot_items.size())
        return;
    const int n = std::min(result.voltage.size(), result.current.size());
    IVResult& kept = m_results[plot_no];
    kept.voltage = result.voltage.mid(0, n);
    kept.current = result.current.mid(0, n);
    // A sweep that names its curve (a member of a family) is listed under that name.
    if (!result.name.isEmpty() && result.name != kept.name) {
        kept.name = result.name;
        nameCurves();
    }
    // A point under the cursor may have moved (autoscaling) or the curve been replaced.
    hideCursor();
    drawCurve(plot_no);
    replot();
}

void IVGraph::plotFinished()
{
    ++plot_no;
    ++m_curveNo;
}

void IVGraph::measurementError()
{
    // plot_no stays, so the next sweep takes the failed one's number.
    if (plot_no >= plot_items.size())
        return;
    hideCursor();
    QCPCurve* curve = plot_items.takeAt(plot_no);
    m_results.removeAt(plot_no);
    m_madeNames.removeAt(plot_no);
    curve->removeFromLegend(iv_legend);
    iv_graph->removePlottable(curve);
    replot();
}

void IVGraph::drawCurve(int index)
{
    const IVResult& r = m_results.at(index);
    const IVDrawnPoints drawn = ivDrawnPoints(r.voltage, r.current, m_logCurrent);
    plot_items.at(index)->setData(drawn.voltage, drawn.current);
}

QString IVGraph::curveName(int index) const
{
    if (index < 0 || index >= m_results.size())
        return QString();
    const QString& own = m_results.at(index).name;
    return own.isEmpty() ? m_madeNames.at(index) : own;
}

void IVGraph::nameCurves()
{
    for (int i = 0; i < plot_items.size(); ++i)
        plot_items.at(i)->setName(curveName(i));
}

void IVGraph::renameCurve(int index, const QString& name)
{
    if (index < 0 || index >= plot_no || index >= plot_items.size())
        return;
    const QString kept = name.trimmed();
    m_results[index].name = kept;
    nameCurves();
    hideCursor();
    replot();
    emit rename_signal(index, curveName(index));
}

void IVGraph::removeCurve(int index)
{
    if (index < 0 || index >= plot_no || index >= plot_items.size())
        return;
    hideCursor();
    QCPCurve* curve = plot_items.takeAt(index);
    m_results.removeAt(index);
    m_madeNames.removeAt(index);
    curve->removeFromLegend(iv_legend);
    iv_graph->removePlottable(curve);
    --plot_no;
    replot();
    emit remove_signal(index);
}

void IVGraph::setCurveVisible(int index, bool visible)
{
    if (index < 0 || index >= plot_items.size())
        return;
    plot_items.at(index)->setVisible(visible);
    hideCursor();
    replot();
}

bool IVGraph::isCurveVisible(int index) const
{
    return index >= 0 && index < plot_items.size() && plot_items.at(index)->visible();
}

void IVGraph::setLogCurrent(bool on)
{
    if (log_action->isChecked() != on)
        log_action->setChecked(on); // comes back here through toggled
    if (m_logCurrent == on)
        return;
    m_logCurrent = on;
    hideCursor();
    const QCPAxis::ScaleType scale = on ? QCPAxis::stLogarithmic : QCPAxis::stLinear;
    for (QCPAxis* axis : {iv_graph->yAxis, iv_graph->yAxis2}) {
        axis->setScaleType(scale);
        axis->setTicker(on ? m_logTicker : m_linearTicker);
    }
    // The decade labels carry their unit; the linear ticker writes its own title back.
    if (on)
        iv_graph->yAxis->setLabel(tr("|Current|"));
    for (int i = 0; i < plot_items.size(); ++i)
        drawCurve(i);
    replot();
}

void IVGraph::fitLogRange()
{
    if (!m_logCurrent || !iv_graph->autoRange().testFlag(Qt::Vertical))
        return;
    // WhitePlot's fit pads linearly, which on a log axis can reach below zero and lose the
    // smallest currents; here the range is widened to whole decades instead.
    const bool fixedX = !iv_graph->autoRange().testFlag(Qt::Horizontal);
    const QCPRange x = iv_graph->xAxis->range();
    double low = std::numeric_limits<double>::infinity();
    double high = 0.0;
    for (const QCPCurve* curve : plot_items) {
        if (!curve->visible())
            continue;
        for (const QCPCurveData& d : *curve->data()) {
            if (fixedX && !x.contains(d.key))
                continue;
            if (d.value > 0.0 && std::isfinite(d.value)) {
                low = std::min(low, d.value);
                high = std::max(high, d.value);
            }
        }
    }
    if (!(high > 0.0))
        return;
    // A current that is a decade (to within rounding) is not pushed into the next one.
    constexpr double kSlack = 1e-9;
    double lower = std::pow(10.0, std::floor(std::log10(low) + kSlack));
    double upper = std::pow(10.0, std::ceil(std::log10(high) - kSlack));
    if (upper <= lower)
        upper = lower * 10.0;
    iv_graph->yAxis->setRange(lower, upper);
}

int IVGraph::legendEntryAt(const QPoint& pos) const
{
    if (!iv_legend->realVisibility())
        return -1;
    for (int i = 0; i < iv_legend->itemCount(); ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(iv_legend->item(i));
        if (item && item->realVisibility() && item->outerRect().contains(pos))
            return plot_items.indexOf(qobject_cast<QCPCurve*>(item->plottable()));
    }
    return -1;
}

QMenu* IVGraph::contextMenu(const QPoint& pos)
{
    auto* menu = new QMenu(iv_graph);
    const int index = legendEntryAt(pos);
    if (index >= 0) {
        const bool shown = isCurveVisible(index);
        menu->addAction(shown ? tr("Hide") : tr("Show"), this,
                        [this, index, shown] { setCurveVisible(index, !shown); });
        // The curve of the sweep still running has no result yet to rename or remove.
        const bool finished = index < plot_no;
        menu->addAction(tr("Rename…"), this, [this, index] { emit renameRequested(index); })
            ->setEnabled(finished);
        menu->addAction(tr("Remove"), this, [this, index] { removeCurve(index); })
            ->setEnabled(finished);
        menu->addSeparator();
        addLegendMenu(menu);
        return menu;
    }
    menu->addAction(log_action);
    addLegendMenu(menu);
    const QList<QAction*> own = iv_graph->actions();
    if (!own.isEmpty()) {
        menu->addSeparator();
        menu->addActions(own);
    }
    return menu;
}

void IVGraph::hideCursor()
{
    if (!cursor_marker->visible() && !cursor_label->visible())
        return;
    cursor_marker->setVisible(false);
    cursor_label->setVisible(false);
    m_cursorLayer->replot();
}

void IVGraph::hoverAt(const QPointF& pos)
{
    const QRect area = iv_graph->axisRect()->rect();
    const bool overLegend =
        iv_legend->realVisibility() && iv_legend->outerRect().contains(pos.toPoint());
    if (!area.contains(pos.toPoint()) || overLegend) {
        hideCursor();
        return;
    }
    QCPAxis* x = iv_graph->xAxis;
    QCPAxis* y = iv_graph->yAxis;
    QVector<QVector<QPointF>> pixels;
    QVector<bool> visible;
    for (const QCPCurve* curve : plot_items) {
        QVector<QPointF> points;
        points.reserve(curve->data()->size());
        for (const QCPCurveData& d : *curve->data())
            points.append(QPointF(x->coordToPixel(d.key), y->coordToPixel(d.value)));
        pixels.append(points);
        visible.append(curve->visible());
    }
    const IVCurvePoint hit = nearestCurvePoint(pixels, visible, pos);
    if (hit.curve < 0) {
        hideCursor();
        return;
    }
    const QCPCurve* curve = plot_items.at(hit.curve);
    const QCPCurveData& drawn = *(curve->data()->at(hit.point));
    const IVResult& r = m_results.at(hit.curve);
    const int source =
        ivDrawnPoints(r.voltage, r.current, m_logCurrent).source.value(hit.point, -1);
    if (source < 0) {
        hideCursor();
        return;
    }
    cursor_marker->position->setCoords(drawn.key, drawn.value);
    cursor_marker->setPen(QPen(curve->pen().color(), 2));
    cursor_label->setText(QStringLiteral("%1\nV = %2\nI = %3")
                              .arg(curveName(hit.curve), siFormat(r.voltage.at(source), 5, "V"),
                                   siFormat(r.current.at(source), 5, "A")));
    // Beside the point, towards the middle of the plot, so the label stays inside it.
    const QPointF at = pixels.at(hit.curve).at(hit.point);
    const bool left = at.x() > area.center().x();
    const bool below = at.y() < area.center().y();
    cursor_label->position->setCoords(at + QPointF(left ? -10 : 10, below ? 10 : -10));
    cursor_label->setPositionAlignment((left ? Qt::AlignRight : Qt::AlignLeft) |
                                       (below ? Qt::AlignTop : Qt::AlignBottom));
    cursor_marker->setVisible(true);
    cursor_label->setVisible(true);
    m_cursorLayer->replot();
}

bool IVGraph::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == iv_graph) {
        if (event->type() == QEvent::Leave)
            hideCursor();
        if (legendMouseEvent(event))
            return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The legend's place

QString IVGraph::legendPlaceText(LegendPlace place)
{
    for (const PlaceName& name : kPlaceNames)
        if (name.place == place)
            return QString::fromLatin1(name.key);
    return QString();
}

std::optional<LegendPlace> IVGraph::legendPlaceFromText(const QString& text)
{
    for (const PlaceName& name : kPlaceNames)
        if (text == QLatin1String(name.key))
            return name.place;
    return std::nullopt;
}

void IVGraph::setLegendPlace(LegendPlace place)
{
    for (QAction* action : legend_actions)
        if (action->data().toInt() == int(place))
            action->setChecked(true);
    if (place == m_legendPlace)
        return;
    m_legendPlace = place;
    replot();
}

void IVGraph::chooseLegendPlace(LegendPlace place)
{
    setLegendPlace(place);
    QSettings().setValue(legendPlaceKey(), legendPlaceText(place));
}

void IVGraph::addLegendMenu(QMenu* menu)
{
    QMenu* legend = menu->addMenu(tr("Legend"));
    legend->addActions(legend_actions);
}

LegendContent IVGraph::legendContent() const
{
    LegendContent content;
    for (QCPCurve* curve : plot_items) {
        if (const QCPLayoutElement* item = iv_legend->itemWithPlottable(curve)) {
            content.entries.append(item->minimumOuterSizeHint());
        } else {
            // A curve left out of the legend is measured as its entry would be. The probe is
            // never added to the legend, and goes with this scope.
            const IVLegendItem probe(iv_legend, curve);
            content.entries.append(
                static_cast<const QCPLayoutElement&>(probe).minimumOuterSizeHint());
        }
    }
    const MoreLegendItem more(iv_legend, int(plot_items.size()));
    content.more = more.minimumOuterSizeHint();
    content.rowSpacing = iv_legend->rowSpacing();
    content.columnSpacing = iv_legend->columnSpacing();
    content.margins = iv_legend->margins();
    return content;
}

// True when the legend's entries changed, and with them its size.
bool IVGraph::listLegendEntries(int shown)
{
    // The first `shown` curves, then the "more" line when some are left out.
    const int n = int(plot_items.size());
    const bool more = shown < n;
    // The grid counts its empty cells too (a column of five holding two entries).
    int listed = 0;
    for (int i = 0; i < iv_legend->itemCount(); ++i)
        listed += iv_legend->item(i) ? 1 : 0;
    bool same = listed == shown + (more ? 1 : 0);
    for (int i = 0; same && i < shown; ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(iv_legend->item(i));
        same = item && item->plottable() == plot_items.at(i);
    }
    if (same && more)
        same = m_moreItem && iv_legend->item(shown) == m_moreItem;
    if (!same) {
        iv_legend->clearItems();
        for (int i = 0; i < shown; ++i)
            iv_legend->addItem(new IVLegendItem(iv_legend, plot_items.at(i)));
        if (more) {
            m_moreItem = new MoreLegendItem(iv_legend, n - shown);
            iv_legend->addItem(m_moreItem);
        }
        return true;
    }
    // The count's text, and so perhaps its width, may change.
    auto* counted = static_cast<MoreLegendItem*>(m_moreItem.data());
    if (more && counted->count() != n - shown) {
        counted->setCount(n - shown);
        return true;
    }
    return false;
}

void IVGraph::moveLegend(LegendPlace place)
{
    QCPLayoutInset* inset = iv_graph->axisRect()->insetLayout();
    QCPLayoutGrid* plotLayout = iv_graph->plotLayout();
    if (place == LegendPlace::Beside) {
        if (iv_legend->layout() != m_besideColumn) {
            inset->take(iv_legend);
            m_besideColumn->addElement(0, 0, iv_legend);
        }
        if (!m_besideColumn->layout()) {
            plotLayout->addElement(0, 1, m_besideColumn);
            // As narrow as the legend: the axes take the rest.
            plotLayout->setColumnStretchFactor(1, 0.001);
        }
        return;
    }
    if (iv_legend->layout() != inset) {
        m_besideColumn->take(iv_legend);
        inset->addElement(iv_legend, cornerAlignment(place));
    } else {
        for (int i = 0; i < inset->elementCount(); ++i)
            if (inset->elementAt(i) == iv_legend)
                inset->setInsetAlignment(i, cornerAlignment(place));
    }
    if (m_besideColumn->layout()) {
        plotLayout->take(m_besideColumn);
        plotLayout->simplify();
    }
}

void IVGraph::placeLegend()
{
    if (m_placingLegend)
        return;
    m_placingLegend = true;
    // The axes as they are with the legend inside them: beside, they have given up the column.
    QSize axes = iv_graph->axisRect()->rect().size();
    if (m_besideColumn->layout())
        axes.rwidth() +=
            m_besideColumn->outerRect().width() + iv_graph->plotLayout()->columnSpacing();
    const int besideWidth = int(iv_graph->viewport().width() * kBesideShare) -
                            m_besideColumn->margins().left() - m_besideColumn->margins().right() -
                            iv_graph->plotLayout()->columnSpacing();
    const LegendFit fit = fitLegend(legendContent(), m_legendPlace, axes, kLegendInset, besideWidth,
                                    WhitePlot::kInsetLegendRows);
    const bool relisted = listLegendEntries(fit.shown);
    if (relisted || fit != m_legendFit) {
        iv_legend->setWrap(fit.rows);
        iv_legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true); // flowed into the new columns
        moveLegend(fit.place);
        m_legendFit = fit;
        QCPLayoutGrid* layout = iv_graph->plotLayout();
        layout->update(QCPLayoutElement::upPreparation);
        layout->update(QCPLayoutElement::upMargins);
        layout->update(QCPLayoutElement::upLayout);
    }
    // The plot shows its legend whenever it lists something; not when not even a line fits.
    iv_legend->setVisible(fit.visible && !plot_items.isEmpty());
    m_placingLegend = false;
}

LegendPlace IVGraph::legendPlaceAt(const QPoint& pos) const
{
    const QRect axes = iv_graph->axisRect()->rect();
    if (pos.x() > axes.right())
        return LegendPlace::Beside;
    const bool left = pos.x() < axes.center().x();
    if (pos.y() < axes.center().y())
        return left ? LegendPlace::TopLeft : LegendPlace::TopRight;
    return left ? LegendPlace::BottomLeft : LegendPlace::BottomRight;
}

bool IVGraph::legendMouseEvent(QEvent* event)
{
    // A press on the legend belongs to it, not to the axes (which would start a pan): a click
    // hides or shows the entry's curve, a drag takes the legend to the corner under the mouse,
    // or beside the axes right of them.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !iv_legend->realVisibility() ||
            !iv_legend->outerRect().contains(mouse->pos()))
            return false;
        m_legendPress = mouse->pos();
        m_legendDragged = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_legendPress)
            return false;
        if (!m_legendDragged && (mouse->pos() - *m_legendPress).manhattanLength() >=
                                    QApplication::startDragDistance()) {
            m_legendDragged = true;
            hideCursor();
            iv_graph->setCursor(Qt::ClosedHandCursor);
        }
        if (m_legendDragged)
            setLegendPlace(legendPlaceAt(mouse->pos()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !m_legendPress)
            return false;
        const QPoint pressed = *m_legendPress;
        m_legendPress.reset();
        if (m_legendDragged) {
            iv_graph->unsetCursor();
            chooseLegendPlace(legendPlaceAt(mouse->pos()));
            return true;
        }
        const int index = legendEntryAt(pressed);
        if (index >= 0)
            setCurveVisible(index, !isCurveVisible(index));
        return true;
    }
    default:
        return false;
    }
}
