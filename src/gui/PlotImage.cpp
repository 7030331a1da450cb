#include "gui/PlotImage.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSvgGenerator>

#include <qcustomplot.h>

#include <memory>
#include <vector>

namespace plotimage
{

namespace
{

constexpr double kInchesPerMetre = 39.37007874015748;
constexpr char kScreenOnly[] = "velmorScreenOnly";

// For the length of an export: every element antialiased (the live plots draw their curves
// without it on screen, for speed), the screen-only layers hidden, and afterwards the plot's own
// settings back and its layout redone at its own size, since drawing lays the plot out at the
// picture's size.
class ExportLook
{
public:
    explicit ExportLook(QCustomPlot& plot)
        : m_plot(plot), m_antialiased(plot.antialiasedElements()),
          m_notAntialiased(plot.notAntialiasedElements())
    {
        m_plot.setNotAntialiasedElements(QCP::aeNone);
        m_plot.setAntialiasedElements(QCP::aeAll);
        for (int i = 0; i < m_plot.layerCount(); ++i) {
            QCPLayer* layer = m_plot.layer(i);
            if (layer->visible() && layer->property(kScreenOnly).toBool()) {
                layer->setVisible(false);
                m_hidden.append(layer);
            }
        }
    }
    ~ExportLook()
    {
        for (QCPLayer* layer : m_hidden)
            layer->setVisible(true);
        m_plot.setAntialiasedElements(m_antialiased);
        m_plot.setNotAntialiasedElements(m_notAntialiased);
        m_plot.replot(QCustomPlot::rpQueuedReplot);
    }
    ExportLook(const ExportLook&) = delete;
    ExportLook& operator=(const ExportLook&) = delete;

private:
    QCustomPlot& m_plot;
    QCP::AntialiasedElements m_antialiased;
    QCP::AntialiasedElements m_notAntialiased;
    QList<QCPLayer*> m_hidden;
};

// Text is measured against the screen while the plot is laid out, so the picture takes the
// screen's logical resolution: the same point size is then the same number of pixels in both.
int logicalDpi(const QList<QCustomPlot*>& plots)
{
    return plots.isEmpty() ? 96 : plots.first()->logicalDpiY();
}

// Draws the plots one above the other into `painter`, over `size` in the painter's coordinates.
void paintStack(const QList<QCustomPlot*>& plots, QCPPainter& painter, const QSize& size,
                QCPPainter::PainterModes modes)
{
    const int n = int(plots.size());
    int top = 0;
    for (int i = 0; i < n; ++i) {
        const int bottom = size.height() * (i + 1) / n;
        painter.save();
        painter.setModes(modes);
        painter.translate(0, top);
        plots.at(i)->toPainter(&painter, size.width(), std::max(1, bottom - top));
        painter.restore();
        top = bottom;
    }
}

QImage stackImage(const QList<QCustomPlot*>& plots, const QSize& size, int scale)
{
    const int dpi = logicalDpi(plots);
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(qRound(dpi * kInchesPerMetre));
    image.setDotsPerMeterY(qRound(dpi * kInchesPerMetre));
    image.fill(Qt::transparent); // each plot fills its band with its own background
    QCPPainter painter(&image);
    painter.scale(scale, scale);
    QCPPainter::PainterModes modes = QCPPainter::pmNoCaching;
    // At a larger scale a cosmetic pen would stay one pixel thin.
    if (scale > 1)
        modes |= QCPPainter::pmNonCosmetic;
    paintStack(plots, painter, size, modes);
    painter.end();
    // A viewer that honours the resolution shows a scaled picture at the plot's own size.
    image.setDotsPerMeterX(qRound(dpi * scale * kInchesPerMetre));
    image.setDotsPerMeterY(qRound(dpi * scale * kInchesPerMetre));
    return image;
}

bool writeVector(const QList<QCustomPlot*>& plots, Format format, QIODevice& device,
                 const QSize& size, const QString& title, QString* error)
{
    const int dpi = logicalDpi(plots);
    const QCPPainter::PainterModes modes =
        QCPPainter::pmVectorized | QCPPainter::pmNoCaching | QCPPainter::pmNonCosmetic;
    if (format == Format::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&device);
        svg.setResolution(dpi);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QCPPainter painter;
        if (!painter.begin(&svg)) {
            *error = QCoreApplication::translate("PlotImage", "the SVG file could not be started");
            return false;
        }
        paintStack(plots, painter, size, modes);
        painter.end();
        return true;
    }
    QPdfWriter pdf(&device);
    pdf.setResolution(dpi);
    pdf.setTitle(title);
    pdf.setCreator(QCoreApplication::applicationName());
    // One page exactly the picture's size: no paper format, no margins.
    pdf.setPageSize(QPageSize(QSizeF(double(size.width()) / dpi, double(size.height()) / dpi),
                              QPageSize::Inch, QString(), QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QCPPainter painter;
    if (!painter.begin(&pdf)) {
        *error = QCoreApplication::translate("PlotImage", "the PDF file could not be started");
        return false;
    }
    // The page holds the picture whatever the rounding of its size to the writer's pixels.
    painter.setViewport(0, 0, pdf.width(), pdf.height());
    painter.setWindow(0, 0, size.width(), size.height());
    paintStack(plots, painter, size, modes);
    painter.end();
    return true;
}

} // namespace

void setScreenOnly(QCPLayer* layer)
{
    layer->setProperty(kScreenOnly, true);
}

std::optional<Format> formatFor(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return Format::Png;
    if (suffix == QLatin1String("svg"))
        return Format::Svg;
    if (suffix == QLatin1String("pdf"))
        return Format::Pdf;
    return std::nullopt;
}

QString fileFilters()
{
    return QCoreApplication::translate(
        "PlotImage", "PNG Image (*.png);;SVG Image (*.svg);;PDF Document (*.pdf)");
}

QImage renderImage(QCustomPlot& plot, QSize size, int scale)
{
    if (size.isEmpty())
        size = plot.size();
    const ExportLook look(plot);
    return stackImage({&plot}, size, std::max(1, scale));
}

bool savePlotStack(const QList<QCustomPlot*>& plots, const QString& path, const ImageSize& size,
                   QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    const std::optional<Format> format = formatFor(path);
    if (!format) {
        *error = QCoreApplication::translate("PlotImage", "'%1' is not a .png, .svg or .pdf file")
                     .arg(path);
        return false;
    }
    if (plots.isEmpty() || size.size.isEmpty()) {
        *error = QCoreApplication::translate("PlotImage", "there is nothing to draw");
        return false;
    }
    std::vector<std::unique_ptr<ExportLook>> looks;
    for (QCustomPlot* plot : plots)
        looks.push_back(std::make_unique<ExportLook>(*plot));
    // Plots that share their margins read each other's layout: lay every one out at the
    // picture's size once before the picture is drawn.
    if (plots.size() > 1)
        stackImage(plots, size.size, 1);

    // Written beside the file and renamed in, so a failure leaves an existing picture whole; a
    // writable file in a folder that may not be written is written in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QString title = QFileInfo(path).completeBaseName();
    if (*format == Format::Png) {
        QImageWriter writer(&file, "png");
        if (!writer.write(stackImage(plots, size.size, std::max(1, size.scale)))) {
            *error = writer.errorString();
            return false;
        }
    } else if (!writeVector(plots, *format, file, size.size, title, error)) {
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool savePlotImage(QCustomPlot& plot, const QString& path, QSize size, QString* error, int scale)
{
    if (size.isEmpty())
        size = plot.size();
    return savePlotStack({&plot}, path, ImageSize{size, scale}, error);
}

ImageLegend::ImageLegend(QCustomPlot& plot) : m_plot(plot), m_wasVisible(plot.legend->visible())
{
    for (int i = 0; i < plot.plottableCount(); ++i) {
        QCPAbstractPlottable* p = plot.plottable(i);
        const bool hasData = p->interface1D() && p->interface1D()->dataCount() > 0;
        if (p->realVisibility() && !p->name().isEmpty() && hasData &&
            !plot.legend->hasItemWithPlottable(p) && p->addToLegend())
            m_added.append(p);
    }
    plot.legend->setVisible(plot.legend->itemCount() > 0);
}

ImageLegend::~ImageLegend()
{
    for (QCPAbstractPlottable* p : m_added)
        p->removeFromLegend();
    m_plot.legend->setVisible(m_wasVisible);
}

// ---------------------------------------------------------------------------------------------

ImageSizeDialog::ImageSizeDialog(const QSize& plotSize, bool raster, QWidget* parent)
    : QDialog(parent), widthspin(new QSpinBox(this)), heightspin(new QSpinBox(this)),
      scalebox(new QComboBox(this))
{
    setWindowTitle(tr("Image Size"));
    for (QSpinBox* spin : {widthspin, heightspin}) {
        spin->setRange(16, kMaximumSide);
        spin->setSuffix(QStringLiteral(" px"));
    }
    widthspin->setValue(plotSize.width());
    heightspin->setValue(plotSize.height());
    for (int scale = 1; scale <= kMaximumScale; ++scale)
        scalebox->addItem(QStringLiteral("%1\u00d7").arg(scale), scale);
    scalebox->setEnabled(raster);

    auto* plotSizeButton = new QPushButton(tr("Plot Size"), this);
    connect(plotSizeButton, &QPushButton::clicked, this, [this, plotSize] {
        widthspin->setValue(plotSize.width());
        heightspin->setValue(plotSize.height());
    });
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(widthspin);
    sizeRow->addWidget(new QLabel(QStringLiteral("\u00d7"), this));
    sizeRow->addWidget(heightspin);
    sizeRow->addWidget(plotSizeButton);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(tr("Size"), sizeRow);
    form->addRow(tr("Pixel Scale (PNG)"), scalebox);
    form->addRow(buttons);
}

ImageSize ImageSizeDialog::imageSize() const
{
    return ImageSize{QSize(widthspin->value(), heightspin->value()),
                     scalebox->isEnabled() ? scalebox->currentData().toInt() : 1};
}

std::optional<ImageSize> askImageSize(QWidget* parent, const QSize& plotSize, bool raster)
{
    ImageSizeDialog dialog(plotSize, raster, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.imageSize();
}

} // namespace plotimage
