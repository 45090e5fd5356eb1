#pragma once

#include "common/error.h"

namespace evrelle {

// A file or folder operation the system refused: the sentence names the operation and the path,
// `code` is the system's error number (errno), so callers tell a full disk, a refused permission
// and a missing folder apart without reading the text.
class FileError : public Error {
public:
    FileError(const QString& message, int code) : Error(message), code(code) {}

    int code;
};

}  // namespace evrelle
