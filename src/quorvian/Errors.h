#pragma once
#include <stdexcept>
#include <string>

namespace quorvian
{

// Every transport failure; callers catch this base whichever transport raised it.
class LinkError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
class SerialPortError : public LinkError
{
public:
    using LinkError::LinkError;
};
class SocketError : public LinkError
{
public:
    using LinkError::LinkError;
};
// A reply (or board identity) that cannot be read as the number it must be.
class ValueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace quorvian
