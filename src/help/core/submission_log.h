#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

namespace evrelle::help {

// The log of problem-report submissions, "feedback-submission.log" in the draft's folder: endpoints,
// report ids, statuses and failures, never the descriptions or the diagnostics. Lines of level
// information and above; the file is rotated before it would reach 262144 bytes, keeping ".1"
// and ".2". When it cannot be opened the lines go to the standard error stream.
class SubmissionLog {
public:
    static constexpr qint64 MAX_BYTES = 262144;
    static constexpr int KEPT_FILES = 2;

    explicit SubmissionLog(const QString& directory);
    SubmissionLog(const SubmissionLog&) = delete;
    SubmissionLog& operator=(const SubmissionLog&) = delete;

    void info(const QString& message);
    void warning(const QString& message);
    QString path() const { return path_; }

private:
    void write(const char* level, const QString& message);
    bool open();
    void rotate();

    QMutex mutex_;
    QString path_;
    QFile file_;
    bool to_standard_error_ = false;
};

// The logger of the log file in `directory` (made when missing); the same folder always gives the
// same logger, for the life of the process.
SubmissionLog& submission_logger(const QString& directory);

}  // namespace evrelle::help
