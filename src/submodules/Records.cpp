#include "Records.h"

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
}
