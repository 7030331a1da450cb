#include "gui/InputDisplay.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>

InputDisplay::InputDisplay(const QString& text, QWidget* parent) : QLCDNumber(parent)
{
    setDigitCount(7);
    setSegmentStyle(QLCDNumber::Flat);
    showText(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Paints every pixel itself: a new reading then repaints the display alone, not the panel
    // and the labels behind and beside it (most of a readout's cost, several times a second).
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void InputDisplay::showReading(const QString& digits, int exponent)
{
    showDigits(digits);
    bool ok = false;
    const double shown = digits.toDouble(&ok); // QString parses in the C locale
    m_reading = Reading{ok ? shown : value(), exponent};
}

void InputDisplay::showText(const QString& text)
{
    showDigits(text);
    m_reading.reset();
}

void InputDisplay::showDigits(const QString& text)
{
    // As QLCDNumber lays a text out: its last digitCount() characters, right-aligned.
    const int n = digitCount();
    const QString shown = text.right(n).rightJustified(n, QLatin1Char(' '));
    const QString before = m_shown;
    const bool known = !before.isEmpty() && value() == m_shownValue && cellsCover(before);
    // QLCDNumber repaints the whole display for a new text: it is told to repaint nothing,
    // and the positions that changed are repainted below.
    const bool quiet = known && !testAttribute(Qt::WA_UpdatesDisabled);
    if (quiet)
        setAttribute(Qt::WA_UpdatesDisabled, true);
    display(text);
    if (quiet)
        setAttribute(Qt::WA_UpdatesDisabled, false);
    m_shown = shown;
    m_shownValue = value();
    if (!isVisible())
        return; // drawn when shown; pictures for a hidden display would be drawn for nothing
    if (!cellsCover(shown))
        drawCells();
    if (!quiet)
        return;
    QRegion changed;
    for (int i = 0; i < n; ++i)
        if (shown.at(i) != before.at(i))
            changed += cellRect(i);
    update(changed);
}

InputDisplay::CellKey InputDisplay::cellKey() const
{
    return CellKey{size(), digitCount(), isEnabled(), palette().cacheKey(), m_maskVersion};
}

QRect InputDisplay::cellRect(int i) const
{
    // QLCDNumber's layout of its digit positions, the decimal point taking a position.
    const int n = digitCount();
    if (n <= 0 || smallDecimalPoint())
        return {};
    const int xSegLen = width() * 5 / (n * 6 + 1);
    const int ySegLen = height() * 5 / 12;
    const int segLen = std::min(xSegLen, ySegLen);
    const int xAdvance = segLen * 6 / 5;
    const int xOffset = (width() - n * xAdvance + segLen / 5) / 2;
    const int yOffset = (height() - segLen * 2) / 2;
    // A digit draws inside its segLen x 2 segLen box; the margin takes the edges' antialiasing
    // and must not reach the next position's.
    const int gap = xAdvance - segLen;
    if (segLen < 5 || gap < 2)
        return {};
    const int margin = std::min(2, gap / 2);
    return QRect(xOffset + xAdvance * i - margin, yOffset - margin, segLen + 2 * margin,
                 2 * segLen + 1 + 2 * margin) &
           rect();
}

bool InputDisplay::cellsCover(const QString& shown) const
{
    if (shown.size() != digitCount() || !(m_cellKey == cellKey()) || cellRect(0).isEmpty())
        return false;
    for (int i = 0; i < shown.size(); ++i)
        if (!m_cells.contains({i, shown.at(i)}))
            return false;
    return true;
}

void InputDisplay::drawCells()
{
    const CellKey key = cellKey();
    if (!(m_cellKey == key)) {
        m_cells.clear();
        m_cellKey = key;
    }
    if (cellRect(0).isEmpty())
        return;
    // QLCDNumber draws the whole text once; each position's picture is cut from it.
    QPixmap whole(size());
    whole.fill(Qt::transparent); // what a mask leaves out is never shown
    m_plainPaint = true;
    render(&whole, QPoint(), QRegion(rect()), RenderFlags());
    m_plainPaint = false;
    for (int i = 0; i < m_shown.size(); ++i) {
        const QPair<int, QChar> cell{i, m_shown.at(i)};
        if (!m_cells.contains(cell))
            m_cells.insert(cell, whole.copy(cellRect(i)));
    }
}

// A limit field (label and spin box) lies over the bottom of each SMU readout: the panel's grid
// overlaps them. A new reading repaints the whole display and, with it, every widget lying over
// it: more than the display itself costs. The mask takes those widgets' rectangles out of the
// display, so a reading repaints the digits alone; the panel behind them has the display's own
// colour (#111111, #303030 disabled), so nothing looks different.
bool InputDisplay::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        if (m_watched != parentWidget()) {
            if (m_watched)
                m_watched->removeEventFilter(this);
            m_watched = parentWidget();
            if (m_watched)
                m_watched->installEventFilter(this);
        }
        [[fallthrough]];
    case QEvent::Resize:
    case QEvent::Move:
        maskWidgetsAbove();
        break;
    default:
        break;
    }
    return QLCDNumber::event(event);
}

bool InputDisplay::eventFilter(QObject* watched, QEvent* event)
{
    // Siblings are laid out after the parent sees these: look once the layout has run.
    if (watched == m_watched && !m_maskPending &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize ||
         event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        m_maskPending = true;
        QTimer::singleShot(0, this, [this] {
            m_maskPending = false;
            maskWidgetsAbove();
        });
    }
    return QLCDNumber::eventFilter(watched, event);
}

void InputDisplay::maskWidgetsAbove()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    QRegion shown(rect());
    const QObjectList& siblings = parent->children();
    for (int i = siblings.indexOf(this) + 1; i > 0 && i < siblings.size(); ++i) {
        auto* w = qobject_cast<QWidget*>(siblings[i]);
        if (w && !w->isWindow() && w->isVisibleTo(parent) && w->geometry().intersects(geometry()))
            shown -= w->geometry().translated(-pos());
    }
    if (shown == QRegion(rect()))
        shown = QRegion(); // nothing over it: no mask
    if (shown != mask()) {
        setMask(shown);
        ++m_maskVersion;
    }
}

void InputDisplay::paintEvent(QPaintEvent* event)
{
    const bool fromCells = !m_plainPaint && value() == m_shownValue && cellsCover(m_shown);
    {
        QPainter painter(this);
        if (testAttribute(Qt::WA_StyledBackground)) {
            // The style sheet's background, as Qt paints it for a widget that is not opaque.
            QStyleOption option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        } else {
            painter.fillRect(rect(), palette().brush(backgroundRole()));
        }
        if (fromCells) {
            drawFrame(&painter);
            for (int i = 0; i < m_shown.size(); ++i) {
                const QRect cell = cellRect(i);
                if (event->region().intersects(cell))
                    painter.drawPixmap(cell.topLeft(), m_cells.value({i, m_shown.at(i)}));
            }
        }
    }
    if (!fromCells)
        QLCDNumber::paintEvent(event);
}
