/*
 * Parses dotted version text into digit strings without leading zeros and compares them part by
 * part, so release numbers of any length compare as numbers. The instrument functions build on
 * that. They decide new firmware against a threshold parsed once. They pick the board type from
 * the serial-number codes. They tell whether a channel is fitted on that board.
 */
#include "instrument/Firmware.h"

#include "instrument/Channels.h"

#include <QRegularExpression>

#include <algorithm>

std::optional<Version> parseVersion(const QString& text)
{
    // Every part needs at least one digit, so "", "2." and "2..4" are refused; the pattern runs on
    // the trimmed text.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    Version v;
    // The untrimmed text is kept as read; only the numbers come from the trimmed form.
    v.text = text;
    for (QString part : trimmed.split(QLatin1Char('.'))) {
        // Compared as digit strings, so a release number of any length never overflows.
        int i = 0;
        // Stops one short of the end so a zero part keeps a digit: "007" becomes "7", "000"
        // becomes "0".
        while (i + 1 < part.size() && part.at(i) == QLatin1Char('0'))
            ++i;
        v.numbers << part.mid(i);
    }
    return v;
}

int compareVersions(const Version& a, const Version& b)
{
    const int n = std::max(a.numbers.size(), b.numbers.size());
    const QString zero = QStringLiteral("0");
    for (int k = 0; k < n; ++k) {
        // A missing trailing part reads as "0", so "2.4" and "2.4.0" compare equal.
        const QString& x = k < a.numbers.size() ? a.numbers.at(k) : zero;
        const QString& y = k < b.numbers.size() ? b.numbers.at(k) : zero;
        // With no leading zeros, the longer digit string is the larger number: "10" against "4"
        // returns 1 without comparing characters.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        // Equal lengths compare character by character, which for digits matches the numeric
        // order: "24" against "31" returns -1.
        const int c = x.compare(y);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

namespace instrument
{

bool isNewFirmware(const Version& firmware)
{
    // Parsed once, on the first call; later calls reuse it.
    static const Version threshold = *parseVersion(kNewFirmwareFrom);
    return compareVersions(firmware, threshold) >= 0;
}

std::optional<bool> isNewFirmware(const QString& firmware)
{
    const std::optional<Version> v = parseVersion(firmware);
    if (!v)
        return std::nullopt;
    return isNewFirmware(*v);
}

QString boardType(qint64 typeCode, qint64 modelCode)
{
    if (typeCode == 65)
        return kFullBoard;
    if (typeCode == 66)
        return kHalfBoard;
    // Any other type code falls back to the model code: 99 gives full, 100 gives half.
    return modelCode < 100 ? kFullBoard : kHalfBoard;
}

bool isFitted(const QString& channel, const QString& boardType)
{
    const channels::Channel* c = channels::find(channel);
    // A channel that channels::find does not know counts as fitted; only a second-of-pair channel
    // on a half board is not.
    return !(boardType == kHalfBoard && c && c->secondOfPair);
}

} // namespace instrument
