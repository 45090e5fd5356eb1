#pragma once

#include <QString>
#include <stdexcept>

namespace evrelle {

// An error whose text is meant for the author, shown word for word by the command that caught it.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    explicit Error(const char* message) : Error(QString::fromUtf8(message)) {}

    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

}  // namespace evrelle
