/*
 * A View wrapped round a QTextEdit child that fills its bounds. The text lives in that editor's
 * QTextDocument; the setters store a state and call restyle, which puts the whole look and
 * behaviour on the editor again. Every change of the document arrives in text_changed, which
 * refits the height first and then tells the delegate, unless a Changing object marks the change
 * as made by a call. Focus and mouse events of the editor are watched through eventFilter.
 */
#include "platform/ui/text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// Space left and right of each line, as the platform's line fragments have.
constexpr int kLinePadding = 5;

// A subclass is needed because setViewportMargins is protected in Qt. The margins take 5 from each
// side, so text in an editor 200 wide wraps at 190; text_height_for_width must subtract the same
// amount.
class PaddedTextEdit : public QTextEdit {
public:
    explicit PaddedTextEdit(QWidget *parent) : QTextEdit(parent) {
        setViewportMargins(kLinePadding, 0, kLinePadding, 0);
    }
};
}  // namespace

// Marks changes made through the calls, which are not the user's edits.
class TextView::Changing {
public:
    // A counter and not a flag, because the scopes nest: set_attributed_string holds one while
    // insert opens a second, and reports must stay off until the outer one ends.
    explicit Changing(TextView *v) : v_(v) { v_->programmatic_++; }
    ~Changing() { v_->programmatic_--; }

private:
    TextView *v_;
};

TextView::TextView(const Rect &frame) : View(frame) {
    set_flipped(true);
    edit_ = new PaddedTextEdit(this);
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setLineWrapMode(QTextEdit::WidgetWidth);
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
    edit_->setAcceptRichText(false);  // pasted text comes in plain
    // The side padding comes from the viewport margins alone, and the measured height has no extra
    // space above or below the text.
    edit_->document()->setDocumentMargin(0);
    // The View constructor stores the frame without calling frame_did_change, so the editor gets
    // its first geometry here.
    edit_->setGeometry(qt_rect(bounds()).toRect());
    edit_->installEventFilter(this);
    // Focus events go to the editor itself but mouse events go to its viewport, so both need the
    // filter.
    edit_->viewport()->installEventFilter(this);
    QObject::connect(edit_, &QTextEdit::textChanged, edit_, [this] { text_changed(); });
    restyle();
}

// ---------------------------------------------------------------- storage

std::string TextView::string() const { return edit_->toPlainText().toStdString(); }

bool TextView::is_empty() const { return edit_->document()->isEmpty(); }

void TextView::set_string(const std::string &s) {
    Changing c(this);
    // The caret stays where it was (within the new text), so that an owner giving back
    // the text being typed does not move it.
    int caret = caret_position();
    edit_->clear();
    // Without this the new text could take over the font or colour of the runs just removed.
    edit_->setCurrentCharFormat(QTextCharFormat());
    edit_->insertPlainText(QString::fromStdString(s));
    // clear() has put the caret at 0. A caret at 10 goes to 3 when the new text is "abc", since
    // set_caret_position clamps it.
    set_caret_position(caret);
    size_to_fit();
}

void TextView::set_attributed_string(const AttributedString &s) {
    Changing c(this);
    edit_->clear();
    edit_->setCurrentCharFormat(QTextCharFormat());
    insert(s, false);
}

void TextView::append(const AttributedString &s) { insert(s, false); }
void TextView::insert_at_start(const AttributedString &s) { insert(s, true); }

void TextView::insert(const AttributedString &s, bool at_start) {
    Changing c(this);
    // A cursor of its own, so the user's selection is not used as the place to insert. It moves
    // past what it inserts, which keeps the runs in order at the start of the text too.
    QTextCursor cur(edit_->document());
    cur.movePosition(at_start ? QTextCursor::Start : QTextCursor::End);
    for (const TextRun &r : s.runs) {
        // Each run begins with an empty format: a run without a font or colour shows the view's
        // own and not those of the run before it.
        QTextCharFormat fmt;
        if (r.font) fmt.setFont(*r.font, QTextCharFormat::FontPropertiesAll);
        if (r.color) fmt.setForeground(r.color->to_qcolor());
        cur.insertText(QString::fromStdString(r.text), fmt);
    }
    size_to_fit();
}

AttributedString TextView::attributed_string() const { return attributed_from_document(*edit_->document()); }

std::string TextView::rtf(bool black_text) const {
    AttributedString s = attributed_string();
    Color base = text_color_;
    if (black_text) {
        s.set_color(Color::black());
        // The base colour goes to the writer beside the runs, so it has to turn black with them.
        base = Color::black();
    }
    return rtf_from_attributed_string(s, font(), base);
}

// ---------------------------------------------------------------- states and look

void TextView::set_editable(bool on) {
    editable_ = on;
    restyle();
}

void TextView::set_selectable(bool on) {
    selectable_ = on;
    restyle();
}

void TextView::set_draws_background(bool on) {
    draws_background_ = on;
    restyle();
}

void TextView::set_background_color(const Color &c) {
    background_ = c;
    restyle();
}

QFont TextView::font() const { return edit_->document()->defaultFont(); }

void TextView::set_font(const QFont &f) {
    // font() reads the document's default font, so the document and the widget must be set
    // together.
    edit_->document()->setDefaultFont(f);
    edit_->setFont(f);
    size_to_fit();
}

void TextView::set_text_color(const Color &c) {
    text_color_ = c;
    restyle();
}

void TextView::set_caret_color(const Color &c) {
    // QTextEdit draws its caret in the text colour.
    caret_color_ = c;
}

void TextView::restyle() {
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Text, text_color_.to_qcolor());
    pal.setColor(QPalette::Base, draws_background_ ? background_.to_qcolor() : QColor(Qt::transparent));
    edit_->setPalette(pal);
    edit_->viewport()->setAutoFillBackground(draws_background_);
    edit_->setAutoFillBackground(false);
    edit_->setReadOnly(!editable_);
    Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
    if (editable_) flags = Qt::TextEditorInteraction;
    else if (selectable_) flags = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    // Must follow setReadOnly, which sets interaction flags of its own and would overwrite these.
    edit_->setTextInteractionFlags(flags);
    bool interactive = editable_ || selectable_;
    edit_->setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
    // A view that is neither editable nor selectable gets its clicks itself.
    edit_->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    edit_->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    setFocusPolicy(interactive ? Qt::ClickFocus : Qt::NoFocus);
    // Focus given to this view lands in the editor, where the typing is handled.
    setFocusProxy(interactive ? edit_ : nullptr);
}

// ---------------------------------------------------------------- size

double TextView::text_height_for_width(double width) const {
    if (is_empty()) return 0;
    // Measured on a copy, so that asking about another width does not lay out the visible text
    // again.
    std::unique_ptr<QTextDocument> doc(edit_->document()->clone());
    doc->setDocumentMargin(0);
    doc->setTextWidth(std::max(0.0, width - 2 * kLinePadding));
    return doc->documentLayout()->documentSize().height();
}

void TextView::set_vertically_resizable(bool on, double min_height) {
    resizable_ = on;
    min_height_ = min_height;
    size_to_fit();
}

void TextView::size_to_fit() {
    if (!resizable_) return;
    // Rounded up so that the last line is not cut: a text 33.2 high gets 34, or min_height_ if
    // that is larger.
    double h = std::max(min_height_, std::ceil(text_height_for_width(frame().width)));
    if (h != frame().height) set_frame_size({frame().width, h});
}

void TextView::frame_did_change(const Rect &old_frame) {
    edit_->setGeometry(qt_rect(bounds()).toRect());
    // Only a new width wraps the text differently. Refitting on a change of height as well would
    // make size_to_fit answer its own resize.
    if (old_frame.width != frame().width) size_to_fit();
}

// ---------------------------------------------------------------- editing

int TextView::caret_position() const { return edit_->textCursor().position(); }

void TextView::set_caret_position(int pos) {
    QTextCursor cur = edit_->textCursor();
    // characterCount() includes the closing paragraph separator: "abc" counts 4, and the last
    // caret position is 3.
    cur.setPosition(std::clamp(pos, 0, std::max(0, edit_->document()->characterCount() - 1)));
    edit_->setTextCursor(cur);
}

void TextView::become_first_responder() { edit_->setFocus(Qt::OtherFocusReason); }

void TextView::text_changed() {
    // Comes before the check, because text set by a call must resize the view too.
    size_to_fit();
    if (programmatic_ > 0) return;
    if (TextViewDelegate *d = delegate.get()) d->text_did_change(this);
}

bool TextView::eventFilter(QObject *o, QEvent *e) {
    if (o == edit_ && e->type() == QEvent::FocusOut && editable_) {
        if (TextViewDelegate *d = delegate.get()) d->text_did_end_editing(this);
    }
    if (o == edit_->viewport() && !editable_ &&
        (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
        // A read-only view that lets the user select also passes its clicks on.
        auto *me = static_cast<QMouseEvent *>(e);
        // The viewport is inset by the padding, so the position is mapped before the View handlers
        // read it as their own.
        QPointF p = edit_->viewport()->mapTo(this, me->position());
        QMouseEvent copy(me->type(), p, me->scenePosition(), me->globalPosition(), me->button(), me->buttons(),
                         me->modifiers());
        if (e->type() == QEvent::MouseButtonPress) View::mousePressEvent(&copy);
        else View::mouseReleaseEvent(&copy);
    }
    return View::eventFilter(o, e);
}

}  // namespace ui
