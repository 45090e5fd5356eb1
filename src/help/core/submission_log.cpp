/*
 * Appends dated lines to a log file, flushing after each one, and falls back to standard error
 * when the file cannot be opened. submission_logger gives one SubmissionLog per folder, and info
 * and warning both go through write, which rotates first if needed. open and rotate do no locking
 * themselves, because their callers already hold the non-recursive mutex_.
 */
#include "help/core/submission_log.h"

#include "common/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <map>
#include <memory>

namespace evrelle::help {

SubmissionLog::SubmissionLog(const QString& directory)
    : path_(QDir(directory).filePath(QStringLiteral("feedback-submission.log"))) {
    make_private_folder(directory);
    QMutexLocker lock(&mutex_);
    open();
}

bool SubmissionLog::open() {
    file_.setFileName(path_);
    if (file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // The log names reports and what became of them: the author's business alone.
        make_private_file(path_);
        to_standard_error_ = false;
        return true;
    }
    to_standard_error_ = true;
    const QByteArray line = "Cannot open feedback log: " + file_.errorString().toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    return false;
}

void SubmissionLog::rotate() {
    file_.close();
    // Works from the oldest file to the newest so that nothing is overwritten before it has moved:
    // ".2" is removed, ".1" becomes ".2", then the current file becomes ".1".
    for (int index = KEPT_FILES; index >= 1; --index) {
        const QString older = path_ + u'.' + QString::number(index);
        const QString newer = index == 1 ? path_ : path_ + u'.' + QString::number(index - 1);
        QFile::remove(older);
        if (QFileInfo::exists(newer)) QFile::rename(newer, older);
    }
    open();
}

void SubmissionLog::write(const char* level, const QString& message) {
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")).toUtf8() + ' ' +
                            level + ' ' + message.toUtf8() + '\n';
    QMutexLocker lock(&mutex_);
    // A 44-byte line on a file of 262100 bytes would make exactly 262144, so it rotates. An empty
    // file is left alone. Reopening can fail and switch to standard error, so that flag is tested
    // afterwards.
    if (!to_standard_error_ && file_.size() + line.size() >= MAX_BYTES && file_.size() > 0) rotate();
    if (to_standard_error_) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return;
    }
    file_.write(line);
    file_.flush();
}

void SubmissionLog::info(const QString& message) { write("INFO", message); }

void SubmissionLog::warning(const QString& message) { write("WARNING", message); }

SubmissionLog& submission_logger(const QString& directory) {
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<SubmissionLog>> loggers;
    // Different spellings of one folder must give one key, or two loggers would rotate the same
    // file under each other.
    const QString key = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    QMutexLocker lock(&mutex);
    std::unique_ptr<SubmissionLog>& logger = loggers[key];
    if (!logger) logger = std::make_unique<SubmissionLog>(key);
    return *logger;
}

}  // namespace evrelle::help
