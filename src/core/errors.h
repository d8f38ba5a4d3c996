#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace wayfern {

// Failures travel as exceptions out of the asynchronous step in which they occur. Carrying the
// message as UTF-8 keeps non-ASCII paths and names readable in the report.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Human-readable text of any captured failure, for logs.
QString describeError(const std::exception_ptr& error);

}  // namespace wayfern
