#pragma once

#include "common/error.h"

namespace evrelle {

// A value that JSON text cannot hold (NaN or an infinity where the style refuses them, a
// discarded value): the data is of a type the format has no place for.
class JsonValueError : public Error {
public:
    using Error::Error;
};

}  // namespace evrelle
