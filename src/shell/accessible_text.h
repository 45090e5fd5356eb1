#pragma once

#include <QString>

namespace evrelle::shell {

// A control's text as assistive technology reads it: without its mnemonic marks ("&&" stays one "&").
inline QString without_mnemonics(QString text) {
    for (qsizetype at = text.indexOf(u'&'); at >= 0 && at < text.size(); at = text.indexOf(u'&', at + 1))
        text.remove(at, 1);
    return text;
}

}  // namespace evrelle::shell
