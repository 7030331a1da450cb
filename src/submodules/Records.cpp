/*
 * Supplies the monotonic clock that stamps polling passes and registers the record types with Qt's
 * metatype system so they can cross threads in queued signals.
 */
#include "submodules/Records.h"

#include <chrono>

double monotonicSeconds()
{
    using Seconds = std::chrono::duration<double>;
    // Counts from steady_clock's own epoch, so only differences between two calls mean anything;
    // the double duration keeps fractions of a second.
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PassStamp PassStamp::now()
{
    // Both clocks are read back to back, so one pass gets a matched interval value and wall-clock
    // time.
    return PassStamp{monotonicSeconds(), QDateTime::currentDateTime()};
}

void registerRecordTypes()
{
    // Registered under the names the signals use, so string-based and queued connections agree.
    qRegisterMetaType<ChannelSettings>("ChannelSettings");
    qRegisterMetaType<SettingChange>("SettingChange");
    qRegisterMetaType<ComplianceRecord>("ComplianceRecord");
    qRegisterMetaType<StartUpSnapshot>("StartUpSnapshot");
    qRegisterMetaType<IVSettings>("IVSettings");
    qRegisterMetaType<IVResult>("IVResult");
    qRegisterMetaType<PlotBuffers>("PlotBuffers");
    qRegisterMetaType<Reading>("Reading");
    qRegisterMetaType<LiveRow>("LiveRow");
    qRegisterMetaType<LinkGap>("LinkGap");
}
