#pragma once

#include <QString>

class QTextDocument;
class QWidget;

namespace evrelle::accounts {

// The terms review shown before the account dialog opens without a stored login: the article
// "terms_of_service" of root's help folder, a box to agree and two ways out. Gives true when the
// author agreed. A missing article or one without Markdown throws AccountError; no dialog opens.
bool review_account_terms(QWidget* parent, const QString& root);

// Fills `document` with the terms' Markdown in the reader's look. Raw HTML stays literal text,
// and pictures are dropped before anything lays the document out, so the reader never loads a
// file or an address.
void load_terms(QTextDocument& document, const QString& markdown);

inline constexpr const char* TERMS_UNAVAILABLE =
    "The Terms of Service are unavailable. Please retry with a complete installation.";

}  // namespace evrelle::accounts
