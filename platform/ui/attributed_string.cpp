/*
 * Turns Markdown or a Qt document into styled runs, and writes such runs as RTF. Markdown is
 * parsed into a temporary QTextDocument and then takes the same path as any other document. The
 * RTF writer walks the runs twice, because the font and colour tables stand ahead of the text that
 * refers to them by index.
 */
#include "platform/ui/attributed_string.h"

#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <cstdio>

namespace ui {

std::string AttributedString::string() const {
    std::string out;
    for (const TextRun &r : runs) out += r.text;
    return out;
}

AttributedString attributed_from_document(const QTextDocument &doc) {
    AttributedString out;
    // Only properties set explicitly count: f.font() would return a font even for a plain format,
    // and the run could then no longer fall back to the base font.
    auto add = [&out](const QString &text, const QTextCharFormat &f) {
        QString q = text;
        q.replace(QChar::LineSeparator, u'\n').replace(QChar::Nbsp, u' ');
        TextRun run{q.toStdString(), std::nullopt, std::nullopt};
        if (f.hasProperty(QTextFormat::FontFamilies) || f.hasProperty(QTextFormat::FontPixelSize) ||
            f.hasProperty(QTextFormat::FontPointSize) || f.hasProperty(QTextFormat::FontItalic) ||
            f.hasProperty(QTextFormat::FontWeight))
            run.font = f.font();
        if (f.hasProperty(QTextFormat::ForegroundBrush)) run.color = Color::from_qcolor(f.foreground().color());
        // Runs of one look are joined.
        if (!out.runs.empty() && out.runs.back().font == run.font && out.runs.back().color == run.color)
            out.runs.back().text += run.text;
        else
            out.runs.push_back(std::move(run));
    };
    // An empty block has no fragments, so its line break keeps the block's own character format.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // A line break takes the look of the text before it on its line.
        QTextCharFormat last = b.charFormat();
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment frag = it.fragment();
            if (!frag.isValid()) continue;
            add(frag.text(), frag.charFormat());
            last = frag.charFormat();
        }
        // Breaks go between blocks only, so the text of the last block gets none after it.
        if (b.next().isValid()) add(QStringLiteral("\n"), last);
    }
    return out;
}

AttributedString attributed_from_markdown(const std::string &markdown) {
    QTextDocument doc;
    doc.setMarkdown(QString::fromStdString(markdown), QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    return attributed_from_document(doc);
}

namespace {

// Returns the position of v, appending it if absent. Entries are never moved, so indices handed
// out earlier stay right.
template <class T>
int index_of(std::vector<T> &table, const T &v) {
    for (size_t i = 0; i < table.size(); i++)
        if (table[i] == v) return int(i);
    table.push_back(v);
    return int(table.size() - 1);
}

void escape_text(std::string &out, const std::string &utf8) {
    QString q = QString::fromStdString(utf8);
    for (QChar ch : q) {
        char16_t c = ch.unicode();
        switch (c) {
            case '\\': out += "\\\\"; break;
            // A bare brace would open or close an RTF group.
            case '{': out += "\\{"; break;
            case '}': out += "\\}"; break;
            case '\n': out += "\\par\n"; break;
            case '\t': out += "\\tab "; break;
            case '\r': break;
            default:
                if (c >= 0x20 && c < 0x80) {
                    out += char(c);
                } else if (c < 0x20) {
                    // other control characters are dropped
                } else {
                    // \uN takes a signed 16-bit value; '?' is the reader's fallback (\uc1).
                    out += "\\u" + std::to_string(int(int16_t(c))) + "?";
                }
        }
    }
}

}  // namespace

std::string rtf_from_attributed_string(const AttributedString &s, const QFont &base_font, const Color &base_color) {
    std::vector<std::string> fonts;
    std::vector<uint32_t> colors;
    struct Styled {
        const TextRun *run;
        int font, color, half_points;
        bool bold, italic;
    };
    // Holds pointers into s.runs, which stays unchanged until the function returns.
    std::vector<Styled> styled;
    for (const TextRun &r : s.runs) {
        const QFont &f = r.font ? *r.font : base_font;
        Color c = r.color ? *r.color : base_color;
        // pixelSize() is -1 for a font sized in points. A pixel size is taken as the same number
        // of points; the result is rounded to half points, so 11.25 gives 23.
        double pt = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
        styled.push_back({&r, index_of(fonts, f.family().toStdString()), index_of(colors, c.rgb8()),
                          int(pt * 2 + 0.5), f.bold(), f.italic()});
    }
    // With no runs, \deff0 still needs a font 0 to name.
    if (fonts.empty()) fonts.push_back(base_font.family().toStdString());

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
    for (size_t i = 0; i < fonts.size(); i++) {
        out += "{\\f" + std::to_string(i) + "\\fnil ";
        escape_text(out, fonts[i]);
        out += ";}";
    }
    // The lone semicolon is entry 0, the reader's automatic colour, so colors[0] becomes entry 1
    // and the runs below add 1 to their index.
    out += "}\n{\\colortbl;";
    for (uint32_t c : colors)
        out += "\\red" + std::to_string(c >> 16 & 255) + "\\green" + std::to_string(c >> 8 & 255) + "\\blue" +
               std::to_string(c & 255) + ";";
    out += "}\n";
    for (const Styled &st : styled) {
        // Each run has its own group, so bold or italic ends with it. The space closes the last
        // control word and is not text: a bold 12-point run may start {\f0\fs24\cf1\b followed by
        // that space.
        out += "{\\f" + std::to_string(st.font) + "\\fs" + std::to_string(st.half_points) + "\\cf" +
               std::to_string(st.color + 1) + (st.bold ? "\\b" : "") + (st.italic ? "\\i" : "") + " ";
        escape_text(out, st.run->text);
        out += "}";
    }
    out += "}";
    return out;
}

}  // namespace ui
