#pragma once
// The seven-segment readout of the widget kit. The style sheet selects on its class name, so it
// carries Q_OBJECT, lives in no namespace and keeps QLCDNumber as its base. GUI thread only.
#include <QHash>
#include <QLCDNumber>
#include <QPixmap>
#include <QString>

#include <optional>

class QEvent;
class QPaintEvent;

// Starts with 7 digit positions showing the initial text.
//
// A new reading redraws only the digit positions that changed, each from a picture of that
// character at that position kept from QLCDNumber's own drawing (antialiased polygons, most of
// a readout's cost several times a second). The pictures are drawn again whenever anything
// they depend on changes (size, digit count, palette, enabled state, mask).
class InputDisplay : public QLCDNumber
{
    Q_OBJECT
public:
    // A reading as shown: the digits on the display and the power of ten of the unit label's
    // prefix (-15 for "fA"), so that the reading is digits x 10^exponent exactly as read.
    struct Reading {
        double digits = 0.0;
        int exponent = 0;
    };

    explicit InputDisplay(const QString& text = QStringLiteral("---.---"),
                          QWidget* parent = nullptr);

    // Shows `digits` and keeps them with the prefix's exponent.
    void showReading(const QString& digits, int exponent);
    // Shows a text that is no reading (the dashes); the kept reading is dropped.
    void showText(const QString& text);
    // The reading shown; none while the display shows no reading. QLCDNumber::display called
    // directly leaves it unchanged (and is drawn the slow way): use the two functions above.
    std::optional<Reading> reading() const { return m_reading; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the digit pictures were drawn for.
    struct CellKey {
        QSize size;
        int digits = 0;
        bool enabled = true;
        qint64 palette = 0;
        int mask = 0;
        bool operator==(const CellKey& o) const
        {
            return size == o.size && digits == o.digits && enabled == o.enabled &&
                   palette == o.palette && mask == o.mask;
        }
    };
    void maskWidgetsAbove();
    void showDigits(const QString& text);
    CellKey cellKey() const;
    // The rectangle of digit position `i` with a margin, as QLCDNumber lays the digits out;
    // empty when the positions lie too close for pictures of their own.
    QRect cellRect(int i) const;
    bool cellsCover(const QString& shown) const;
    void drawCells();

    QWidget* m_watched = nullptr;
    bool m_maskPending = false;
    int m_maskVersion = 0;
    std::optional<Reading> m_reading;
    // The characters QLCDNumber shows, one per position, and the value it took with them: a
    // display() that bypassed showDigits() shows in a value of its own and is drawn the slow way.
    QString m_shown;
    double m_shownValue = 0.0;
    bool m_plainPaint = false; // drawing the pictures: QLCDNumber's own way
    CellKey m_cellKey;
    QHash<QPair<int, QChar>, QPixmap> m_cells;
};
