#pragma once
// The compliance indication of the SMUs: the current readout in the compliance colour and
// "SMU n in compliance" on the message line while the instrument reports it. Indication only:
// nothing is sent to the instrument (its automatic recovery, range 1 with a 105 mA limit, could
// harm the device under test).
// Thread: GUI.
#include <QMap>
#include <QString>
#include <functional>

class FrontPanelUI;

class ComplianceIndicator
{
public:
    // `shown` reads the message line, `show` writes it.
    ComplianceIndicator(FrontPanelUI* panel, std::function<QString()> shown,
                        std::function<void(const QString&)> show);

    // The instrument reported the SMU in compliance (an `error` of the loop).
    void reached(const QString& channel);
    // A reading of the channel arrived: one without a report since the previous reading ends
    // the indication.
    void reading(const QString& channel);
    bool on(const QString& channel) const;
    // The indication off, and its message if the line still shows it.
    void clear(const QString& channel);
    // Every indication off and every report forgotten (the connection ended).
    void clearAll();

private:
    static QString message(const QString& channel);

    FrontPanelUI* m_panel;
    std::function<QString()> m_shown;
    std::function<void(const QString&)> m_show;
    QMap<QString, bool> m_seen; // a report arrived since the channel's last reading
};
