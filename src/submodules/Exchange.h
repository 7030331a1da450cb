#pragma once
// Internal to the submodules library: one command on one new connection.
#include "quorvian/Device.h"

#include <QString>
#include <QVector>

namespace exchange
{

// Words through toWord: a bare "text" would otherwise pick the variant's bool alternative.
template <class... A> QVector<quorvian::Word> words(const A&... a)
{
    return {quorvian::toWord(a)...};
}

// A query with "auto" decoding on a connection of its own, so an unread reply can never be
// taken for the next command's.
inline quorvian::Reply ask(const QString& address, int port, const QVector<quorvian::Word>& w)
{
    quorvian::Device dev(address, port);
    return dev.call(w);
}

// A setting command: nothing is awaited.
inline void tell(const QString& address, int port, const QVector<quorvian::Word>& w)
{
    quorvian::CallOptions options;
    options.response = false;
    quorvian::Device dev(address, port);
    dev.call(w, options);
}

} // namespace exchange
