#pragma once
// The user's choice for a lost link, kept in the program's settings store beside the files'
// options: whether the live loop reconnects, and for how long. Thread: any that may use
// QSettings; no GUI.
#include <chrono>

namespace util
{

// Off by default: a lost link ends the connection, as it always did.
bool reconnectOption();
void setReconnectOption(bool on);
// How long to keep trying, in minutes (1 to 1440; 10 by default).
int reconnectMinutesOption();
void setReconnectMinutesOption(int minutes);
// What the loop takes: the bound when reconnecting is on, zero when it is off.
std::chrono::milliseconds reconnectBound();

} // namespace util
