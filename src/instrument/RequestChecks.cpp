/*
 * Validates request values and builds the refusal text for each face. Each check returns nothing
 * as soon as the value passes. Otherwise it fills a fixed sentence from label(), which adds "--"
 * and ":" for the CLI, and from number(). The accepted values come from the range and OSR
 * constants in Tables.h and the channel lists in Channels.h. The current-limit check reuses the
 * range check when the range has no limit box.
 */
#include "instrument/RequestChecks.h"

#include "instrument/Channels.h"
#include "instrument/Tables.h"

namespace instrument
{

namespace
{

QString number(double v)
{
    // Twelve significant digits in 'g' form, so 0.1 prints as "0.1" rather than a long binary
    // expansion.
    return QString::number(v, 'g', 12);
}

// "--voltage:" or "voltage": how the face names what it refuses.
QString label(Face face, const QString& name)
{
    return face == Face::Cli ? QStringLiteral("--%1:").arg(name) : name;
}

} // namespace

std::optional<QString> checkWithin(Face face, const QString& name, double value,
                                   limits::Bounds bounds, const QString& unit)
{
    // Both bounds are inclusive; a NaN fails both comparisons and is refused.
    if (value >= bounds.minimum && value <= bounds.maximum)
        return std::nullopt;
    // %3 is the unit twice. For example Cli, "voltage", 11, -10..10, "V" gives "--voltage: 11 V is
    // outside -10 to 10 V".
    return QStringLiteral("%1 %2 %3 is outside %4 to %5 %3")
        .arg(label(face, name), number(value), unit, number(bounds.minimum),
             number(bounds.maximum));
}

std::optional<QString> checkRange(Face face, const QString& name, int range)
{
    if (range >= kFirstRange && range <= kLastRange)
        return std::nullopt;
    // Only the CLI form says "from"; scripts may match either wording, so the two stay different.
    const QString form = face == Face::Cli ? QStringLiteral("%1 %2 is not a range from %3 to %4")
                                           : QStringLiteral("%1 %2 is not a range %3 to %4");
    // For example Python, "irange", 7 gives "irange 7 is not a range 1 to 5".
    return form.arg(label(face, name)).arg(range).arg(kFirstRange).arg(kLastRange);
}

std::optional<QString> checkSamples(Face face, const QString& name, int samples)
{
    // Only the exact count of an OSR code passes: 4096 is accepted, 4000 refused.
    if (codeForSamples(samples))
        return std::nullopt;
    // The CLI lists all nine counts. The Python text shortens the list to the first three and the
    // last: "128, 256, 512, ..., 32768".
    const QString list = face == Face::Cli ? samplesItems().join(QStringLiteral(", "))
                                           : QStringLiteral("%1, %2, %3, ..., %4")
                                                 .arg(samplesForCode(kFirstOsrCode))
                                                 .arg(samplesForCode(kFirstOsrCode + 1))
                                                 .arg(samplesForCode(kFirstOsrCode + 2))
                                                 .arg(samplesForCode(kLastOsrCode));
    return QStringLiteral("%1 %2 is not one of %3").arg(label(face, name)).arg(samples).arg(list);
}

// No face: the name is used bare, as the Python module gives it.
std::optional<QString> checkOsrCode(const QString& name, int code)
{
    if (code >= kFirstOsrCode && code <= kLastOsrCode)
        return std::nullopt;
    return QStringLiteral("%1 %2 is not a code %3 to %4")
        .arg(name)
        .arg(code)
        .arg(kFirstOsrCode)
        .arg(kLastOsrCode);
}

std::optional<QString> checkCurrentLimit(Face face, const QString& name, double limiti, int range)
{
    const std::optional<CurrentLimitAmperes> box = currentLimitAmperes(range);
    // A range without a limit box is refused as a range, under the range option's name ("range" or
    // "irange"), not under the limit's name.
    if (!box)
        return checkRange(
            face, face == Face::Cli ? QStringLiteral("range") : QStringLiteral("irange"), range);
    if (limiti >= box->amperes.minimum && limiti <= box->amperes.maximum)
        return std::nullopt;
    // The range is an int, so it takes its own .arg after the string arguments.
    return QStringLiteral("%1 %2 A is outside %3 to %4 A on range %5")
        .arg(label(face, name), number(limiti), number(box->amperes.minimum),
             number(box->amperes.maximum))
        .arg(range);
}

std::optional<QString> checkChannel(Face face, const QString& name, const QString& channel)
{
    if (channels::find(channel))
        return std::nullopt;
    const QString every = channels::kEvery.join(QStringLiteral(", "));
    if (face == Face::Cli)
        return QStringLiteral("%1 '%2' is not one of %3").arg(label(face, name), channel, every);
    // The Python wording leaves the keyword out and names the channel only.
    return QStringLiteral("no channel '%1': %2").arg(channel, every);
}

std::optional<QString> checkSource(Face face, const QString& name, const QString& channel)
{
    if (channels::isSMU(channel))
        return std::nullopt;
    // The SMU identifiers are joined with " or " for either wording.
    const QString smus = channels::kSmus.join(QStringLiteral(" or "));
    if (face == Face::Cli)
        return QStringLiteral("%1 give %2").arg(label(face, name), smus);
    return QStringLiteral("%1 '%2' is not %3").arg(name, channel, smus);
}

} // namespace instrument
