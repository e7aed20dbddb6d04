#pragma once

#include <QString>
#include <stdexcept>

namespace velmora
{

// Base of every failure that crosses a layer: carries the text shown after the
// screen's prefix ("Lỗi: ", "Lỗi khi lưu: ", ...), kept as UTF-16 so Vietnamese
// messages survive the round trip through what().
class VelmoraError : public std::runtime_error
{
public:
    explicit VelmoraError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// A statement or the database file itself failed; code is SQLite's extended result code.
class DatabaseError : public VelmoraError
{
public:
    DatabaseError(const QString& message, int code) : VelmoraError(message), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Reading or writing a support file (session, report state, ...) failed.
class IoError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

} // namespace velmora
