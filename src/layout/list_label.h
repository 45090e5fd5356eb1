#pragma once

#include <QString>

class QTextBlock;
class QTextList;

namespace evrelle::layout {

// The text a list item shows before its first line; bullets have no item text of their own.
QString list_label(const QTextList& list, const QTextBlock& block);

}  // namespace evrelle::layout
