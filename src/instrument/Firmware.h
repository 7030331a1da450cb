#pragma once
// What the instrument's identity decides: the firmware version (which command forms and range
// names apply) and the board type (which channels are fitted). Plain functions; any thread.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// A firmware version: dot-separated release numbers, compared numerically from the left with
// missing trailing numbers counting as 0 ("2.10" > "2.4.0", "2.4" == "2.4.0").
struct Version {
    QStringList numbers; // decimal digits without leading zeros ("0" for zero); any length
    QString text;        // as read
};
// nullopt when the text (surrounding white space ignored) is not digits separated by dots.
std::optional<Version> parseVersion(const QString& text);
// Negative, zero or positive as a is earlier than, equal to or later than b.
int compareVersions(const Version& a, const Version& b);

namespace instrument
{

// Firmware from this version on has the "fan mode" commands and names range 1 "200 mA".
inline const QString kNewFirmwareFrom = QStringLiteral("2.4.0");
// True for kNewFirmwareFrom and later; an empty Version (not read) counts as 0, so as old.
bool isNewFirmware(const Version& firmware);
// The same for a version as read; nothing when the text is not a version.
std::optional<bool> isNewFirmware(const QString& firmware);

// Board types, as the program names them.
inline const QString kFullBoard = QStringLiteral("full");
inline const QString kHalfBoard = QStringLiteral("half");
// The board type by the serial-number word: its type code (65 full, 66 half), else its model
// code (below 100 full).
QString boardType(qint64 typeCode, qint64 modelCode);
// False for channel 2 of either kind on a half board, which has only SMU 1 and Vsense 1.
bool isFitted(const QString& channel, const QString& boardType);

} // namespace instrument
