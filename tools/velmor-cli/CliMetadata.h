#pragma once
// The metadata file beside velmor-cli's --out file (FILE.json): the instrument, the settings of
// the run, the columns, for "log" the start of the stream and for "iv" the sweep settings.
// Main thread only; its reads happen before the run, while nothing else talks to the instrument.
#include "submodules/LiveRowCells.h"
#include "submodules/Metadata.h"
#include "submodules/Records.h"

#include <QCommandLineOption>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

class Q410;

namespace cli
{

// "--no-metadata", for the subcommands' option lists.
QCommandLineOption noMetadataOption();

// How "log" writes its rows.
struct LogLayout {
    QStringList titles; // the header as written ("Time (s)" for elapsed)
    TimeColumn::Kind time = TimeColumn::Clock;
    double interval = 0.0; // seconds; 0: a row for every pass
    QDateTime started;     // the wall clock when the loop started (elapsed counts from it)
    QVector<LinkGap> gaps; // times without rows: the link lost and found again
};

class RunMetadata
{
public:
    // With an --out file and metadata files wanted (not `refused` by --no-metadata, and not
    // turned off in the settings file): reads the instrument's identity ("version", "eth0 mac",
    // and "serial" unless the model has read it, one connection each). Without: reads nothing,
    // writes nothing. A read that fails leaves its part unknown in the file; the run goes on.
    // `formatName`: as --format gives it (an NDJSON file's columns also name their fields).
    RunMetadata(const QString& outPath, const QString& formatName, bool refused, const Q410& model);

    // "log", once the channels are on: the channels of the run with the settings sent, and the
    // rows' layout. A file that cannot be written is said on standard error; the run goes on.
    // `path`: a file the run rotated to (its own metadata file); empty: the --out file.
    void writeLog(const QVector<ChannelSettings>& channels, const LogLayout& layout,
                  const QString& path = QString()) const;
    // "iv", after the points were written. Returns the failure to report (the data is written,
    // the exit status stays that of the data), or an empty text.
    // `family`: the long form, "Secondary (V),Voltage (V),Current (A)", every curve in the same
    // three columns, one after the other; otherwise the one curve of `results`. The channel
    // entries hold the two SMUs as the sweep drove them, the source's current limit in force
    // among them.
    QString writeIv(const QList<IVResult>& results, const IVSettings& settings, bool family) const;

private:
    metadata::FileContext context(const QString& kind, const QStringList& columns) const;

    QString m_path;
    bool m_wanted = false;
    bool m_ndjson = false;
    metadata::Instrument m_instrument;
    bool m_newFirmware = true;
};

} // namespace cli
