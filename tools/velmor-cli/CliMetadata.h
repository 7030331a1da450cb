#pragma once
// The metadata file beside velmor-cli's --out file (FILE.json): the instrument, the settings of
// the run, the columns, for "log" the start of the stream and for "iv" the sweep settings.
// Main thread only; its reads happen before the run, while nothing else talks to the instrument.
#include "Metadata.h"
#include "Records.h"

#include <QString>
#include <QVector>

class Q410;

namespace cli
{

class RunMetadata
{
public:
    // With an --out file and metadata files wanted: reads the instrument's identity ("version",
    // "eth0 mac", and "serial" unless the model has read it, one connection each). Without: reads
    // nothing, writes nothing. A read that fails leaves its part unknown in the file; the run goes
    // on.
    RunMetadata(const QString& outPath, const Q410& model);

    // "log", once the channels are on: the channels of the run with the settings sent. A file
    // that cannot be written is said on standard error; the run goes on.
    void writeLog(const QVector<ChannelSettings>& channels) const;
    // "iv", after the points were written. Returns the failure to report (the data is written,
    // the exit status stays that of the data), or an empty text.
    // `family`: the long form, "Secondary (V),Voltage (V),Current (A)", every curve in the same
    // two columns; otherwise the one curve of `results`.
    QString writeIv(const QList<IVResult>& results, const IVSettings& settings, bool family) const;

private:
    metadata::FileContext context(const QString& kind) const;

    QString m_path;
    bool m_wanted = false;
    metadata::Instrument m_instrument;
    bool m_newFirmware = true;
};

} // namespace cli
