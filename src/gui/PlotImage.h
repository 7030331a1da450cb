#pragma once
// Pictures of plots: PNG, SVG or PDF files (the format follows the file's suffix) and images for
// the clipboard, drawn antialiased whatever the plot uses on screen, and the small dialog that
// chooses a picture's size. GUI thread only; the plots are only borrowed while they are drawn.
#include <QDialog>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

class QCustomPlot;
class QCPAbstractPlottable;
class QCPLayer;
class QSpinBox;
class QComboBox;

namespace plotimage
{

enum class Format { Png, Svg, Pdf };

// By the file's suffix, case-insensitive; none for any other.
std::optional<Format> formatFor(const QString& path);
// The save dialog's file types: PNG first, then SVG and PDF.
QString fileFilters();

// The picture's layout size in pixels (the plot is laid out anew at that size: text keeps its
// point size, the plot area grows or shrinks) and, for a PNG, pixels per layout pixel.
struct ImageSize {
    QSize size;
    int scale = 1;
};
constexpr int kMaximumScale = 4;
constexpr int kMaximumSide = 10000; // layout pixels

// Marks `layer` as drawn on screen only (a cursor that follows the mouse): every picture of its
// plot, copied or saved, leaves it out.
void setScreenOnly(QCPLayer* layer);

// The plot drawn at `size` (its own when empty), `scale` times as many pixels each way.
QImage renderImage(QCustomPlot& plot, QSize size = QSize(), int scale = 1);

// Writes the plots one above the other, each `size.height() / plots.size()` high, into `path`.
// False with `error` set when the suffix names no known format or the file cannot be written.
bool savePlotStack(const QList<QCustomPlot*>& plots, const QString& path, const ImageSize& size,
                   QString* error);
// One plot, at `size` (its own when empty).
bool savePlotImage(QCustomPlot& plot, const QString& path, QSize size, QString* error,
                   int scale = 1);

// For its lifetime the plot's legend lists, after what it lists already, every visible curve
// that has a name and data, and is drawn; afterwards the legend is as it was. For a picture of
// a plot whose curves are named beside it on screen (the Data Plots' legend boxes).
class ImageLegend
{
public:
    explicit ImageLegend(QCustomPlot& plot);
    ~ImageLegend();
    ImageLegend(const ImageLegend&) = delete;
    ImageLegend& operator=(const ImageLegend&) = delete;

private:
    QCustomPlot& m_plot;
    bool m_wasVisible;
    QList<QCPAbstractPlottable*> m_added;
};

// Width and height (starting at the plot's size, with a button back to it) and, for a PNG, the
// scale.
class ImageSizeDialog : public QDialog
{
    Q_OBJECT
public:
    ImageSizeDialog(const QSize& plotSize, bool raster, QWidget* parent = nullptr);
    ImageSize imageSize() const;

    QSpinBox* widthspin;
    QSpinBox* heightspin;
    QComboBox* scalebox; // disabled for a vector format
};

// Runs the dialog; none when it was cancelled.
std::optional<ImageSize> askImageSize(QWidget* parent, const QSize& plotSize, bool raster);

} // namespace plotimage
