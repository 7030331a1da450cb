#pragma once
// Fault injection: the rule text people give ("PREFIX=[N*]KIND[:ARGS]"), its escapes, and the
// table that picks the fault for a command. QtCore only and free of sockets and threads, so it
// can be tested and fuzzed on its own. Not thread-safe: the simulator holds its lock around it.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace velmorsim
{

// A fault for the commands whose text starts with a prefix (empty prefix: every command).
struct Fault {
    enum class Kind {
        None,
        NoAnswer,           // read the command, never answer (connection stays open)
        CloseWithoutAnswer, // close the connection (TCP) / hang up nothing on serial, just drop
        Slow,               // answer after delayMs
        Reply,              // answer with `bytes` instead
        Split,              // answer in pieces of `chunk` bytes, delayMs apart
        Silent,     // never answer this command nor any after it (the instrument hangs), until the
                    // faults are cleared: in one step, so no command slips through before it
        Away,       // drop off the link for delayMs: this command and every one in that time get
                    // no answer and their connection closed (serial: dropped); then answer again
        PowerCycle, // as Away, and come back with the power-on settings (every output off)
    };
    Kind kind = Kind::None;
    QByteArray bytes;
    int delayMs = 0;
    int chunk = 1;
    int count = -1; // how many times it applies; -1 forever
};

bool operator==(const Fault& a, const Fault& b);
inline bool operator!=(const Fault& a, const Fault& b)
{
    return !(a == b);
}

// Parses a fault given on the command line: "PREFIX=[N*]KIND[:ARGS]" with KIND one of
// noanswer, silent, close, slow:MS, reply:TEXT (C escapes \0 \n \r \t \\ \xHH),
// split:CHUNK:MS, away:MS, powercycle:MS;
// N limits how many commands it applies to. Example: "smu1 measure=split:3:20".
// A refused rule leaves prefix and fault as they were and says why in error.
bool parseFaultRule(const QString& rule, QString* prefix, Fault* fault, QString* error = nullptr);

// The rule text parseFaultRule reads back to the same prefix and fault (reply bytes escaped);
// for a fault of kind None, an empty text.
QString faultRuleText(const QString& prefix, const Fault& fault);

// The escapes of a reply text: \0 \n \r \t \\ \xHH; a backslash before any other character
// stands for that character, a trailing one or an incomplete \x for itself. UTF-8 in, bytes out.
QByteArray decodeEscapes(const QString& text);
// Bytes as text that decodeEscapes turns back into them: printable ASCII as is, the rest escaped.
QString encodeEscapes(const QByteArray& bytes);

// The faults in effect, by prefix.
class FaultRules
{
public:
    // A fault of kind None or with a count of 0 removes the prefix's fault.
    void set(const QString& prefix, const Fault& fault);
    void clear();
    bool isEmpty() const { return m_faults.isEmpty(); }
    int size() const { return m_faults.size(); }

    // The fault for one command, used up: the longest matching prefix wins, so a specific fault
    // can override a catch-all one; a counted fault is gone once its count is spent. Kind None
    // when no prefix matches.
    Fault take(const QString& command);

private:
    QMap<QString, Fault> m_faults;
};

} // namespace velmorsim
