#pragma once
// The seven-segment readout of the widget kit. The style sheet selects on its class name, so it
// carries Q_OBJECT, lives in no namespace and keeps QLCDNumber as its base. GUI thread only.
#include <QLCDNumber>
#include <QString>

#include <optional>

class QEvent;
class QPaintEvent;

// Starts with 7 digit positions showing the initial text.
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
    // directly leaves it unchanged: use the two functions above.
    std::optional<Reading> reading() const { return m_reading; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void maskWidgetsAbove();

    QWidget* m_watched = nullptr;
    bool m_maskPending = false;
    std::optional<Reading> m_reading;
};
