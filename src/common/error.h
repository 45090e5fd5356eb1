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

// Input the program refused itself before anything was sent or changed ("Invalid money amount.",
// "Unknown invitation action."): the data is wrong, not the service or the disk, so callers tell it
// apart from failures worth retrying.
class ValueError : public Error {
public:
    using Error::Error;
};

// The text of any exception: an Error's own sentence, else what the library said.
inline QString error_text(const std::exception& error) {
    if (const auto* author_error = dynamic_cast<const Error*>(&error)) return author_error->message();
    return QString::fromLocal8Bit(error.what());
}

// Runs `body` and reports any library failure as Error with the library's text, so callers handle
// one exception type; Error passes through unchanged.
template <class Body>
auto guarded(Body&& body) {
    try {
        return body();
    } catch (const Error&) {
        throw;
    } catch (const std::exception& failure) {
        throw Error(QString::fromUtf8(failure.what()));
    }
}

}  // namespace evrelle
