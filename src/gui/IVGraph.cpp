#include "gui/IVGraph.h"

#include "gui/IVPlotTools.h"
#include "gui/PlotTheme.h"
#include "gui/SIFormat.h"

#include <QAction>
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

} // namespace

IVGraph::IVGraph(QWidget* parent)
    : QGroupBox(parent),
      iv_graph(new WhitePlot(QStringLiteral("Voltage"), QStringLiteral("V"),
                             QStringLiteral("Current"), QStringLiteral("A"), this)),
      log_action(new QAction(QStringLiteral("Log |I|"), this))
{
    iv_graph->setAutoRange(Qt::Horizontal | Qt::Vertical);
    iv_legend = iv_graph->showInsetLegend(QPoint(5, 5));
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

    connect(iv_graph, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent* event) {
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
                if (!entry || event->button() != Qt::LeftButton)
                    return;
                const int index = plot_items.indexOf(qobject_cast<QCPCurve*>(entry->plottable()));
                if (index >= 0)
                    setCurveVisible(index, !isCurveVisible(index));
            });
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
    return QColor::fromHsv(36 * (plotNo % 10), 255, 200);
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
    plot_no = 0;
    m_colourNo = 0;
    replot();
}

void IVGraph::createPlotItem(const QString& name)
{
    auto* curve = new QCPCurve(iv_graph->xAxis, iv_graph->yAxis);
    curve->setName(name.isEmpty() ? QStringLiteral("Plot %1").arg(plot_no + 1) : name);
    // Not plot_no: after a removal that would give a new curve the colour of one still shown.
    curve->setPen(QPen(curveColour(m_colourNo), 2));
    iv_legend->addItem(new IVLegendItem(iv_legend, curve));
    plot_items.append(curve);
    IVResult kept;
    kept.name = name; // empty: "Plot n" by position
    m_results.append(kept);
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
    ++m_colourNo;
}

void IVGraph::measurementError()
{
    // plot_no stays, so the next sweep takes the failed one's number.
    if (plot_no >= plot_items.size())
        return;
    hideCursor();
    QCPCurve* curve = plot_items.takeAt(plot_no);
    m_results.removeAt(plot_no);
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
    return own.isEmpty() ? QStringLiteral("Plot %1").arg(index + 1) : own;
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
    emit rename_signal(index, kept);
}

void IVGraph::removeCurve(int index)
{
    if (index < 0 || index >= plot_no || index >= plot_items.size())
        return;
    hideCursor();
    QCPCurve* curve = plot_items.takeAt(index);
    m_results.removeAt(index);
    curve->removeFromLegend(iv_legend);
    iv_graph->removePlottable(curve);
    --plot_no;
    nameCurves();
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
        iv_graph->yAxis->setLabel(QStringLiteral("|Current|"));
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
        menu->addAction(shown ? QStringLiteral("Hide") : QStringLiteral("Show"), this,
                        [this, index, shown] { setCurveVisible(index, !shown); });
        // The curve of the sweep still running has no result yet to rename or remove.
        const bool finished = index < plot_no;
        menu->addAction(QStringLiteral("Rename…"), this,
                        [this, index] { emit renameRequested(index); })
            ->setEnabled(finished);
        menu->addAction(QStringLiteral("Remove"), this, [this, index] { removeCurve(index); })
            ->setEnabled(finished);
        return menu;
    }
    menu->addAction(log_action);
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
    if (watched == iv_graph && event->type() == QEvent::Leave)
        hideCursor();
    return QGroupBox::eventFilter(watched, event);
}
