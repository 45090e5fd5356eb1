#include "author_hub/insights_cells.h"

#include <QLocale>

namespace evrelle::author_hub {

QString insights_cell(const Json& value, bool percent, bool seconds) {
    if (value.is_null()) return QStringLiteral("—");
    if (value.is_number() && !value.is_boolean()) {
        const double number = value.get<double>();
        if (percent) return QString::number(number * 100, 'f', 0) + QLatin1Char('%');
        if (seconds) return QString::number(number / 60, 'f', 1) + QStringLiteral(" min");
        if (value.is_number_float()) return QLocale(QLocale::English, QLocale::UnitedStates).toString(number, 'f', 1);
        return QString::fromStdString(value.dump());
    }
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    return QString::fromStdString(value.dump());
}

}  // namespace evrelle::author_hub
