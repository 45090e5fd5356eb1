#pragma once

#include "common/json.h"

namespace evrelle::reader {

class ReaderController;

// Opens the manuscript `comment` (a stored reader comment) belongs to, after proving that it is the
// same manuscript, and shows the comment in its notes; true when it is shown there, also when its
// passage is no longer in the text. Every refusal has been shown to the author. Interface thread.
bool open_comment(ReaderController& controller, const Json& comment);

}  // namespace evrelle::reader
