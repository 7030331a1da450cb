#pragma once
// The model of the connected Q410: address and transport, what start-up read, the system switches
// and one model object per channel, with the instrument's command vocabulary.
//
// Every operation sends at once, one new quorvian::Device per command, on the calling thread:
// the GUI thread while the acquisition loop is idle, otherwise the loop's thread (hand-over).
// The two never run operations at the same time; the flags the loop polls are atomics.
// Signals emitted from the loop's thread reach the controller queued.
#include "instrument/ChannelLimits.h"
#include "instrument/Firmware.h"
#include "quorvian/BoardIdentity.h"
#include "quorvian/Reply.h"
#include "submodules/Records.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <optional>

// Version, parseVersion and compareVersions(Version, Version) are the instrument's (Firmware.h).
// Both texts must parse; throws quorvian::ValueError otherwise.
int compareVersions(const QString& a, const QString& b);

// A channel's "measure" reply as a Reading: "[v,i]" for an SMU, "[v]" for a Vsense. Throws
// quorvian::ValueError naming the command when the reply is neither.
Reading readingFrom(const QString& channel, const quorvian::Reply& reply, QDateTime clock = {});

class SMU : public QObject
{
    Q_OBJECT
public:
    explicit SMU(const QString& id, QObject* parent = nullptr);

    // Reads the channel's settings ("get enabled", "voltage", "range", "osr", "limitv",
    // "limiti"); a current limit above 0.225 A on range 1 is reported as 0.225.
    SMUSnapshot startUp(const QString& address, int port);
    // The same six queries as the instrument answers them, changing nothing here.
    SMUSnapshot query(const QString& address, int port) const;
    // What the instrument was last known to hold: start-up's answers, then every setting sent
    // (`irange` 0 while autorange chooses). A reconnection compares the instrument with it.
    SMUSnapshot held() const;
    // `switch` in the command vocabulary; renamed because it is a C++ keyword.
    // `status` takes the new state before the command is sent.
    void switch_(const QString& address, int port, bool on = false);
    void setVoltage(const QString& address, int port, double volts = 0.0);
    void setAutorange(const QString& address, int port, bool on = false);
    // Range 0 switches autorange on; any other range also resets the current limit to 0.105 A.
    void setRange(const QString& address, int port, int range = 1);
    void setOSR(const QString& address, int port, int osr = 5);
    void setVLimit(const QString& address, int port, double volts = 10.5);
    void setILimit(const QString& address, int port, double amperes = kInstrumentCurrentLimit);

    const QString smu;
    std::atomic<bool> status{false}; // polled by the loop on every pass
    std::atomic<int> irange{1};
    std::atomic<double> vlimit{10.5};
    std::atomic<double> ilimit{225.0};

Q_SIGNALS:
    void rangechanged(const QString& channel, int range);

private:
    // Written by whichever thread runs the model's operations, read by the loop's.
    mutable std::mutex m_heldMutex;
    SMUSnapshot m_held;
};

class Vsense : public QObject
{
    Q_OBJECT
public:
    explicit Vsense(const QString& id, QObject* parent = nullptr);

    // A failing "get enabled" counts as on.
    VsenseSnapshot startUp(const QString& address, int port);
    // "get enabled" and "get osr" as the instrument answers them (a failure is thrown).
    VsenseSnapshot query(const QString& address, int port) const;
    // What the instrument was last known to hold, as for SMU::held.
    VsenseSnapshot held() const;
    void switch_(const QString& address, int port, bool on = false);
    void setOSR(const QString& address, int port, int osr = 5);

    const QString vsense;
    std::atomic<bool> status{false};

private:
    mutable std::mutex m_heldMutex;
    VsenseSnapshot m_held;
};

class Q410 : public QObject
{
    Q_OBJECT
public:
    explicit Q410(QObject* parent = nullptr);

    // Serial (port 0) for "COM"/"com" anywhere or a device path starting with "/"; else TCP 8888.
    void setAddress(const QString& address);
    // Reads the whole state. Throws quorvian::LinkError on a link failure and
    // quorvian::ValueError on a "version" reply that is not "hardware,firmware-version".
    StartUpSnapshot startUp();
    // Two "serial" readings; any failure gives "full".
    void getBoardType();

    void smuToggle(const ChannelSettings& settings);
    void vsenseToggle(const ChannelSettings& settings);
    // Any channel on or off: the SMU or the Vsense toggle, chosen by `channel`. Only the
    // channel's own fields of `settings` are used when switching on; its device and status
    // are `channel` and `on`.
    void toggle(const QString& channel, bool on, const ChannelSettings& settings = {});
    // One "measure" of a channel (readingFrom); `clock` is the reading's stamp.
    Reading measure(const QString& channel, const QDateTime& clock = {});
    // "eth0 mac" as text (a list joined by commas), surrounding white space removed.
    QString mac() const;
    // "version" as text, "hardware,firmware", as the instrument answers it now.
    QString versionText() const;
    // The identity read: "eth0 mac", kept in `macAddress`, on top of what start-up read.
    // Throws quorvian::LinkError on a link failure.
    InstrumentIdentity readIdentity();
    // Which instrument this is, as start-up and the identity read found it (no exchange).
    InstrumentIdentity identityRecord() const;
    void fanToggle(bool on);
    void darkToggle(bool lightsOn);
    void shutterToggle(bool on);
    void changeSetting(const SettingChange& change);
    void compliance(const ComplianceRecord& record);
    // "disconnect" or "reset": shutter and all channels off, then deviceoff("all") and
    // disconnected(option).
    void close(const QString& option);
    // Every channel that is on, off (before an IV sweep); the shutter stays as it is.
    void outputsOff();
    // After a lost link: reads every channel this model believes on and compares it with what
    // was set (SMU::held). Empty when each is still on as it was left; otherwise what differs
    // ("SMU 1 is off"). Sends nothing that changes the instrument. Throws what the link throws.
    QString changedSinceLeft() const;

    // True when the firmware is 2.4.0 or later (fan commands "set fan mode"/"get fan mode").
    bool newFirmware() const;
    // The channel model for an SMU / Vsense identifier; throws std::invalid_argument otherwise.
    SMU& smuNamed(const QString& id);
    Vsense& vsenseNamed(const QString& id);

    QString address;
    int port = 0;
    double precision = 6.0;
    std::atomic<bool> fan{true};
    std::atomic<bool> darkmode{false};
    std::atomic<bool> shutter{false};
    std::atomic<int> irange{1};
    QString boardtype = instrument::kFullBoard;
    // The serial-number word as getBoardType's first reading found it; none when it failed.
    std::optional<quorvian::BoardIdentity> identity;
    SMU smu1{channels::kSmu1, this};
    SMU smu2{channels::kSmu2, this};
    Vsense vsense1{channels::kVsense1, this};
    Vsense vsense2{channels::kVsense2, this};
    QString hardware;
    Version firmware;   // empty before start-up (compares as 0)
    QString macAddress; // as readIdentity found it; empty before

Q_SIGNALS:
    void deviceoff(const QString& channel);
    void disconnected(const QString& option);
};
