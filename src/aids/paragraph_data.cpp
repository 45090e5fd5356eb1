#include "aids/paragraph_data.h"

#include "model/mapping/document_format.h"
#include "model/mapping/prose_text.h"

#include <QTextBlockFormat>
#include <QTextList>
#include <algorithm>

namespace evrelle::aids {

ParagraphSample paragraph_data(const QTextBlock& block, std::optional<int> start, std::optional<int> end) {
    const int begin = block.position();
    const int finish = begin + block.length() - 1;
    // Code is read as typed: the aids see each of its characters as an object mark.
    const QString whole = model::prose_text(block);
    auto at = [&](int position) { return whole.at(position - begin); };

    int from = start ? std::max(begin, *start) : begin;
    int to = end ? std::min(finish, *end) : finish;
    if (from < finish && at(from).isLowSurrogate()) ++from;
    if (to > from && at(to - 1).isHighSurrogate()) --to;
    // Once more on the text as selected, so that no half of a pair is left at either edge.
    if (to > from && at(from).isLowSurrogate()) ++from;
    if (to > from && at(to - 1).isHighSurrogate()) --to;

    ParagraphSample sample;
    sample.start = from;
    sample.text = to > from ? whole.mid(from - begin, to - from) : QString();
    const QString kind = block.blockFormat().property(model::slot::BLOCK_KIND).toString();
    sample.kind = kind.isEmpty() ? QStringLiteral("paragraph") : kind;
    sample.body = sample.kind == QLatin1String("paragraph") && !block.textList() &&
                  block.blockFormat().headingLevel() == 0;
    sample.truncated = from != begin || to != finish;
    return sample;
}

}  // namespace evrelle::aids
