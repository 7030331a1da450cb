#pragma once
// The instrument's four channels, spelled once: identifiers, kinds, the titles the program shows
// and the keys of their plot buffers. Plain values; any thread.
#include <QString>
#include <QStringList>
#include <QVector>

// The channel identifiers: a channel's first command word, the name of its model object and the
// key of its display. "all" stands for every channel where the displays are reset.
namespace channels
{
inline const QString kSmu1 = QStringLiteral("smu1");
inline const QString kSmu2 = QStringLiteral("smu2");
inline const QString kVsense1 = QStringLiteral("vsense1");
inline const QString kVsense2 = QStringLiteral("vsense2");
inline const QString kAll = QStringLiteral("all");
inline const QStringList kSmus{kSmu1, kSmu2};
inline const QStringList kVsenses{kVsense1, kVsense2};
// In front-panel order.
inline const QStringList kEvery{kSmu1, kSmu2, kVsense1, kVsense2};

inline bool isSMU(const QString& channel)
{
    return channel == kSmu1 || channel == kSmu2;
}

// The keys of the loop's plot buffers: an SMU's voltage and current, a Vsense channel's voltage
// (its identifier).
inline const QString kSmu1Volts = QStringLiteral("smu1v");
inline const QString kSmu1Amps = QStringLiteral("smu1i");
inline const QString kSmu2Volts = QStringLiteral("smu2v");
inline const QString kSmu2Amps = QStringLiteral("smu2i");
inline const QString kVsense1Volts = kVsense1;
inline const QString kVsense2Volts = kVsense2;
// In the live row's column order: SMU 1 V, I, SMU 2 V, I, Vsense 1, Vsense 2.
inline const QStringList kPlotKeys{kSmu1Volts, kSmu1Amps,     kSmu2Volts,
                                   kSmu2Amps,  kVsense1Volts, kVsense2Volts};

enum class Kind { SMU, Vsense };

// One channel as the program knows it.
struct Channel {
    QString id;        // "smu1"
    Kind kind;         // SMU: voltage and current; Vsense: voltage only
    QString title;     // as shown: "SMU 1", "Vsense 2"
    QString voltsKey;  // its voltage's plot buffer
    QString ampsKey;   // its current's plot buffer; empty for a Vsense channel
    bool secondOfPair; // channel 2 of its kind: not fitted on a half board
};

// The four, in front-panel order.
const QVector<Channel>& table();
// The entry of `id`; nullptr for a name that is no channel.
const Channel* find(const QString& id);
} // namespace channels
