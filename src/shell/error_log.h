#pragma once

#include <QString>
#include <exception>

namespace evrelle::shell {

// The per-user application data folder (derived from the organisation and application names).
QString user_data_folder();

// The kind of an error as a readable class name ("evrelle::Error", "std::bad_alloc", …).
QString error_kind(const std::exception& error);

// One log record: "ERROR:root:<message>", the trace lines, then "<kind>: <text>".
QString log_record(const QString& message, const QString& trace, const QString& kind, const QString& text);

// Appends a record to `file_name` in the user data folder (created when missing); returns the
// full path of the log. Logging never throws: a log that cannot be written is skipped.
QString append_log_record(const QString& file_name, const QString& record);

}  // namespace evrelle::shell
