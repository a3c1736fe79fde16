#include "ui/toolkit/text_search.h"

#include <QChar>
#include <QList>
#include <QString>

namespace toolkit {

namespace {

// Case first, with the full mappings of upper then lower case ("ß" gives "ss", "İ" gives
// "i" and a dot above), because it can itself give marks; then decomposed.
QString fold_for_search(const std::string &s) {
    const QString d = QString::fromStdString(s).toUpper().toLower().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (const uint c : d.toUcs4())
        if (QChar::category(c) != QChar::Mark_NonSpacing) {
            if (QChar::requiresSurrogates(c)) {
                out.append(QChar(QChar::highSurrogate(c)));
                out.append(QChar(QChar::lowSurrogate(c)));
            } else {
                out.append(QChar(char16_t(c)));
            }
        }
    return out;
}

}  // namespace

bool contains_ignoring_case_and_diacritics(const std::string &text, const std::string &needle) {
    if (needle.empty()) return true;
    return fold_for_search(text).contains(fold_for_search(needle));
}

}  // namespace toolkit
