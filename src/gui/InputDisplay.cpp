#include "InputDisplay.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

InputDisplay::InputDisplay(const QString& text, QWidget* parent) : QLCDNumber(parent)
{
    setDigitCount(7);
    setSegmentStyle(QLCDNumber::Flat);
    display(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Paints every pixel itself: a new reading then repaints the display alone, not the panel
    // and the labels behind and beside it (most of a readout's cost, several times a second).
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void InputDisplay::showReading(const QString& digits, int exponent)
{
    display(digits);
    bool ok = false;
    const double shown = digits.toDouble(&ok); // QString parses in the C locale
    m_reading = Reading{ok ? shown : value(), exponent};
}

void InputDisplay::showText(const QString& text)
{
    display(text);
    m_reading.reset();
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
    if (shown != mask())
        setMask(shown);
}

void InputDisplay::paintEvent(QPaintEvent* event)
{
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
    }
    QLCDNumber::paintEvent(event);
}
