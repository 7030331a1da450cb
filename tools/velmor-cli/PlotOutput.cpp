#include "PlotOutput.h"

#include <QSaveFile>
#include <QVector>

#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>

#ifdef VELMOR_CLI_PLOTS
#include "gui/IVCurveView.h"
#include "gui/LivePlot.h"
#include "gui/PlotImage.h"
#include "submodules/IVCurveModel.h"
#include "submodules/IVPlan.h"

#include <QApplication>
#include <QCheckBox>

#include <algorithm>
#include <cmath>
#endif

namespace cli
{

namespace
{

// The picture's size: about that of the plots in the program's window.
constexpr int kPictureWidth = 900;
constexpr int kLiveBandHeight = 350; // each of the two live plots
constexpr int kIvHeight = 650;

[[maybe_unused]] bool isPlotOption(const char* arg)
{
    // Long options may also be written with one dash (the parser's mode).
    for (const char* name : {"--plot", "-plot"}) {
        const std::size_t n = std::strlen(name);
        if (std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '='))
            return true;
    }
    return false;
}

[[maybe_unused]] bool wantsPlot(int argc, char** argv)
{
    if (argc < 2 || (std::strcmp(argv[1], "log") != 0 && std::strcmp(argv[1], "iv") != 0))
        return false;
    for (int i = 2; i < argc; ++i)
        if (isPlotOption(argv[i]))
            return true;
    return false;
}

class PlotSink : public RowSink
{
public:
    PlotSink(std::unique_ptr<RowSink> inner, const QString& path, PlotKind kind,
             const QStringList& channels)
        : m_inner(std::move(inner)), m_path(path), m_kind(kind), m_channels(channels)
    {
    }

    void probe() override { m_inner->probe(); }
    void writeHeader(const util::Row& header) override { m_inner->writeHeader(header); }
    void writeRow(const util::Row& row) override
    {
        m_inner->writeRow(row);
        m_rows.append(row);
    }
    void writeTable(const util::Table& table) override
    {
        // The picture is drawn also when the data could not be written, and the data's failure
        // is the one reported.
        std::exception_ptr failure;
        try {
            m_inner->writeTable(table);
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        m_rows = table;
        if (m_kind == PlotKind::Iv)
            draw();
        if (failure)
            std::rethrow_exception(failure);
    }

    // Throws std::runtime_error when the picture cannot be written.
    void draw();
    bool hasRows() const { return !m_rows.isEmpty(); }

private:
    std::unique_ptr<RowSink> m_inner;
    const QString m_path;
    const PlotKind m_kind;
    const QStringList m_channels;
    util::Table m_rows; // the live rows, or the IV table with its header
};

#ifdef VELMOR_CLI_PLOTS

double cellValue(const util::Cell& cell)
{
    if (const double* d = std::get_if<double>(&cell))
        return *d;
    if (const qint64* i = std::get_if<qint64>(&cell))
        return double(*i);
    return qQNaN();
}

// The margin a picture leaves on either side of its data's span, so no curve runs along the
// frame (the program's plots pad less, to show more of a live trace).
constexpr double kMargin = 0.08;

// A picture's range of `data`, with kMargin of its span on either side (a constant series: 5 %
// of its value, or 1 around 0) and beyond that, at the top, `topRoom` of the axis kept clear
// (0 to under 1: the share of the axis an inset legend covers).
QCPRange withMargin(const QCPRange& data, double topRoom = 0.0)
{
    const double span = data.upper - data.lower;
    double pad = span * kMargin;
    if (!(pad > 0.0))
        pad = data.lower == 0.0 ? 1.0 : std::fabs(data.lower) * 0.05;
    // The data and the bottom margin fill (1 - topRoom) of the axis.
    const double top = std::max(pad, (span + pad) * topRoom / (1.0 - topRoom));
    return QCPRange(data.lower - pad, data.upper + top);
}

// Sets the `axes` of `plot` to its visible curves' data with margins (withMargin) in place of
// the plot's own fit, which pads them by a sliver. An axis without data is left alone. With
// `clearOfLegend`, the value axis keeps its data below the legend, which spans the plot's
// width on a time series: the plot must be laid out at its picture's size already.
void fitWithMargins(WhitePlot& plot, Qt::Orientations axes, bool clearOfLegend = false)
{
    plot.setAutoRange(Qt::Orientations());
    bool haveKeys = false, haveValues = false;
    QCPRange keys, values;
    const auto unite = [](bool& have, QCPRange& range, const QCPRange& more) {
        range = have
                    ? QCPRange(std::min(range.lower, more.lower), std::max(range.upper, more.upper))
                    : more;
        have = true;
    };
    for (int i = 0; i < plot.plottableCount(); ++i) {
        QCPAbstractPlottable* curve = plot.plottable(i);
        if (!curve->realVisibility())
            continue;
        bool found = false;
        const QCPRange k = curve->getKeyRange(found);
        if (found)
            unite(haveKeys, keys, k);
        const QCPRange v = curve->getValueRange(found);
        if (found)
            unite(haveValues, values, v);
    }
    double topRoom = 0.0;
    const QRect area = plot.axisRect()->rect();
    if (clearOfLegend && plot.legend->visible() && area.height() > 0) {
        constexpr int kGap = 6; // pixels between the legend and the highest point
        const double covered = plot.legend->outerRect().bottom() + kGap - area.top();
        topRoom = std::clamp(covered / area.height(), 0.0, 0.5);
    }
    if (haveKeys && axes.testFlag(Qt::Horizontal))
        plot.xAxis->setRange(withMargin(keys));
    if (haveValues && axes.testFlag(Qt::Vertical))
        plot.yAxis->setRange(withMargin(values, topRoom));
}

void drawLive(const util::Table& rows, const QStringList& channels, const QString& path)
{
    LivePlotUI view;
    // Columns of a live row after "Time": smu1 V, smu1 I, smu2 V, smu2 I, vsense1, vsense2.
    QVector<QVector<double>> columns(6);
    for (const util::Row& row : rows)
        for (int c = 0; c < 6; ++c)
            columns[c].append(c + 1 < row.size() ? cellValue(row.at(c + 1)) : qQNaN());
    QVector<double> samples(int(rows.size()));
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = i + 1;

    struct Curve {
        QCPGraph* graph;
        QCheckBox* box;
        const char* channel;
        int column;
        const char* name;
    };
    const Curve curves[] = {
        {view.smu1volt, view.smu1->voltcheck, "smu1", 0, "SMU 1"},
        {view.smu1current, view.smu1->currentcheck, "smu1", 1, "SMU 1"},
        {view.smu2volt, view.smu2->voltcheck, "smu2", 2, "SMU 2"},
        {view.smu2current, view.smu2->currentcheck, "smu2", 3, "SMU 2"},
        {view.vs1volt, view.vsense1->voltcheck, "vsense1", 4, "Vsense 1"},
        {view.vs2volt, view.vsense2->voltcheck, "vsense2", 5, "Vsense 2"},
    };
    // The program shows its legend beside the plots; a picture carries it inside, top right,
    // away from where the curves begin.
    for (WhitePlot* plot : {view.voltgraph, view.currentgraph}) {
        plot->showInsetLegend();
        plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    }
    for (const Curve& curve : curves) {
        const bool logged = channels.contains(QLatin1String(curve.channel));
        // As the check boxes of the view do: a channel that was not logged is hidden.
        curve.box->setChecked(logged);
        curve.graph->setData(samples, columns.at(curve.column), true);
        curve.graph->setName(QString::fromLatin1(curve.name));
        if (logged)
            curve.graph->addToLegend();
        else
            curve.graph->removeFromLegend();
    }
    // The run from its first pass to its last, however long (the program's window shows the
    // latest 300).
    const double lastSample = std::max(1.0, double(rows.size()));
    QList<QCustomPlot*> plots;
    for (WhitePlot* plot : {view.voltgraph, view.currentgraph}) {
        plot->xAxis->setRange(0, lastSample);
        // A plot without a curve of a logged channel (Vsense alone: no current) is left out.
        bool shown = false;
        for (int i = 0; i < plot->graphCount(); ++i)
            shown = shown || plot->graph(i)->visible();
        if (shown)
            plots.append(plot);
    }
    const QSize size(kPictureWidth, kLiveBandHeight * int(plots.size()));
    for (WhitePlot* plot : {view.voltgraph, view.currentgraph}) {
        if (!plots.contains(plot))
            continue;
        // A widget never shown takes its size at its first show, so the viewport is set too:
        // the plot is laid out at the picture's size, and the legends show what they list.
        plot->resize(kPictureWidth, kLiveBandHeight);
        plot->setViewport(QRect(0, 0, kPictureWidth, kLiveBandHeight));
        plot->replot();
        fitWithMargins(*plot, Qt::Vertical, true);
        plot->replot();
    }
    QString error;
    if (!plotimage::savePlotStack(plots, path, plotimage::ImageSize{size, 1}, &error))
        throw std::runtime_error(
            QStringLiteral("cannot write the plot '%1': %2").arg(path, error).toStdString());
}

// `secondSmu`: the SMU a family steps, which names its curves.
void drawIv(const util::Table& table, const QString& secondSmu, const QString& path)
{
    // "Voltage (V),Current (A)", or a family's long form with "Secondary (V)" first: a new
    // curve wherever the secondary value changes.
    const bool family = !table.isEmpty() && table.constFirst().size() == 3;
    const int first = family ? 1 : 0;
    QVector<IVResult> curves;
    QVector<double> seconds;                 // one per curve of a family
    for (int i = 1; i < table.size(); ++i) { // after the header
        const util::Row& row = table.at(i);
        if (row.size() < first + 2)
            continue;
        if (curves.isEmpty() || (family && cellValue(row.at(0)) != seconds.constLast())) {
            curves.append(IVResult());
            if (family)
                seconds.append(cellValue(row.at(0)));
        }
        curves.last().voltage.append(cellValue(row.at(first)));
        curves.last().current.append(cellValue(row.at(first + 1)));
    }
    // Named as the engine names them: the decimals of the whole family, so the names differ.
    const int decimals = familyNameDecimals(seconds);
    for (int k = 0; k < seconds.size(); ++k)
        curves[k].name = familyCurveName(secondSmu, seconds.at(k), decimals);
    IVGraph graph;
    for (const IVResult& curve : curves) {
        graph.createPlotItem(curve.name);
        graph.updatePlot(curve);
        graph.plotFinished();
    }
    graph.iv_graph->resize(kPictureWidth, kIvHeight);
    fitWithMargins(*graph.iv_graph, Qt::Horizontal | Qt::Vertical);
    graph.iv_graph->replot();
    QString error;
    if (!plotimage::savePlotImage(*graph.iv_graph, path, QSize(kPictureWidth, kIvHeight), &error))
        throw std::runtime_error(
            QStringLiteral("cannot write the plot '%1': %2").arg(path, error).toStdString());
}

void PlotSink::draw()
{
    if (m_kind == PlotKind::Iv)
        drawIv(m_rows, m_channels.value(0), m_path);
    else
        drawLive(m_rows, m_channels, m_path);
}

#else

void PlotSink::draw() {}

#endif

} // namespace

std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
#ifdef VELMOR_CLI_PLOTS
    if (wantsPlot(argc, argv)) {
        // The command line never shows a window: drawing offscreen needs no display (and a
        // display that has gone away, as after ssh, cannot stop a measurement), and the
        // picture does not depend on the desktop it was started from.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }
#endif
    return std::make_unique<QCoreApplication>(argc, argv);
}

std::unique_ptr<RowSink> withPlot(std::unique_ptr<RowSink> sink, const QString& plotPath,
                                  PlotKind kind, const QStringList& channels)
{
    if (plotPath.isEmpty())
        return sink;
#ifndef VELMOR_CLI_PLOTS
    Q_UNUSED(kind)
    Q_UNUSED(channels)
    throw UsageError("--plot: this velmor-cli was built without the plot widgets");
#else
    if (!plotimage::formatFor(plotPath))
        throw UsageError(QStringLiteral("--plot: '%1' is not a .png, .svg or .pdf file")
                             .arg(plotPath)
                             .toStdString());
    // Opened and abandoned: the folder takes a file, and an existing picture is left alone.
    QSaveFile probe(plotPath);
    if (!probe.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("cannot write the plot '%1': %2")
                                     .arg(plotPath, probe.errorString())
                                     .toStdString());
    probe.cancelWriting();
    return std::make_unique<PlotSink>(std::move(sink), plotPath, kind, channels);
#endif
}

int finishPlot(RowSink& sink, int code)
{
    auto* plot = dynamic_cast<PlotSink*>(&sink);
    if (!plot || !plot->hasRows())
        return code;
    try {
        plot->draw();
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return code == kExitOk ? kExitFailure : code;
    }
    return code;
}

} // namespace cli
