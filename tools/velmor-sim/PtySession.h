#pragma once
// The serial side: a pseudo-terminal whose master end is this session. Holds the slave open
// itself, so the line stays up when a client closes the port; the destructor closes both ends
// (the port vanishes) and removes the link made to the slave.
#include "Session.h"

#include <QString>
#include <memory>

class QSocketNotifier;

namespace velmorsim
{

class PtySession : public Session
{
public:
    PtySession(Instrument* instrument, QObject* parent);
    ~PtySession() override;

    // Opens the pseudo-terminal, raw, and when `link` is not empty makes it a symlink to the
    // slave (replacing an old link, never another file). False with the reason in error.
    bool open(const QString& link, QString* error);
    QString slavePath() const { return m_slavePath; }

protected:
    void writeBytes(const QByteArray& bytes) override;
    bool closeLink() override { return false; }

public:
    bool holdsUnloggedBytes() const override;

private:
    void readAll();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_link;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace velmorsim
