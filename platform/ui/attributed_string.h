#pragma once
// Attributed text: runs of text, each with an optional font and colour (a run without
// them takes the text view's own), and an RTF writer for it (Qt has none).
#include <QFont>

class QTextDocument;
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"

namespace ui {

struct TextRun {
    std::string text;  // UTF-8
    std::optional<QFont> font;
    std::optional<Color> color;
    bool operator==(const TextRun &o) const { return text == o.text && font == o.font && color == o.color; }
};

struct AttributedString {
    std::vector<TextRun> runs;

    AttributedString() = default;
    AttributedString(std::string text, std::optional<QFont> font = std::nullopt,
                     std::optional<Color> color = std::nullopt) {
        runs.push_back({std::move(text), std::move(font), color});
    }
    std::string string() const;
    void append(const AttributedString &o) { runs.insert(runs.end(), o.runs.begin(), o.runs.end()); }
    // Every run in `c`.
    void set_color(const Color &c) {
        for (TextRun &r : runs) r.color = c;
    }
};

// The runs of a Qt document (blocks joined by "\n"); formats without a font or a
// foreground give runs without them.
AttributedString attributed_from_document(const QTextDocument &doc);
// Markdown (CommonMark with GitHub's extensions, no HTML) as attributed text.
AttributedString attributed_from_markdown(const std::string &markdown);

// RTF (version 1, ANSI with \uN escapes for the rest) of `s`: one font table entry per
// family, one colour entry per colour, font sizes in half points, bold and italic.
// Line breaks become paragraphs and tabs \tab. Runs without a font or colour take
// `base_font` and `base_color`.
std::string rtf_from_attributed_string(const AttributedString &s, const QFont &base_font, const Color &base_color);

}  // namespace ui
