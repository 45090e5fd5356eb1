#pragma once

#include <QString>

class QWidget;

namespace evrelle::accounts {

// The terms review shown before the account dialog opens without a stored login: the article
// "terms_of_service" of root's help folder, a box to agree and two ways out. Gives true when the
// author agreed. A missing article or one without Markdown throws AccountError; no dialog opens.
bool review_account_terms(QWidget* parent, const QString& root);

inline constexpr const char* TERMS_UNAVAILABLE =
    "The Terms of Service are unavailable. Please retry with a complete installation.";

}  // namespace evrelle::accounts
