#include "platform/ui/text_field.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>

#include "platform/ui/window.h"

namespace ui {

TextField::TextField(const Rect &frame, const std::string &text) : View(frame) {
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setAutoFillBackground(false);
    edit_->setText(QString::fromStdString(text));
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
    text_rect_ = bounds();
    restyle();
    edit_->setGeometry(qt_rect(text_rect_).toRect());
    QObject::connect(edit_, &QLineEdit::editingFinished, edit_, [this] {
        // A loss of the focus is reported as it begins (eventFilter).
        if (!edit_->hasFocus() && ended_since_focus_in_) return;
        report_end_of_editing();
    });
    edit_->installEventFilter(this);
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this](const QString &) {
        ended_since_focus_in_ = false;  // what is typed after Return ends again
        if (on_text_change) on_text_change();
    });
}

std::string TextField::string_value() const { return edit_->text().toStdString(); }
void TextField::set_string_value(const std::string &s) { edit_->setText(QString::fromStdString(s)); }

void TextField::set_editable(bool on) {
    editable_ = on;
    restyle();
}

void TextField::set_selectable(bool on) {
    selectable_ = on;
    restyle();
}

void TextField::set_font(const QFont &f) { edit_->setFont(f); }
QFont TextField::font() const { return edit_->font(); }

void TextField::set_text_color(Color c) {
    text_color_ = c;
    restyle();
}

void TextField::set_background_color(std::optional<Color> c) {
    background_ = c;
    restyle();
}

void TextField::set_alignment(TextAlignment a) {
    alignment_ = a;
    Qt::Alignment al = a == TextAlignment::Center  ? Qt::AlignHCenter
                       : a == TextAlignment::Right ? Qt::AlignRight
                                                   : Qt::AlignLeft;
    edit_->setAlignment(al | Qt::AlignVCenter);
}

void TextField::set_caret_color(Color) {
    // QLineEdit draws its caret in the text colour.
}

void TextField::set_text_rect(const Rect &r) {
    text_rect_ = r;
    text_rect_set_ = true;
    edit_->setGeometry(qt_rect(r).toRect());
}

void TextField::frame_did_change(const Rect &) {
    if (!text_rect_set_) text_rect_ = bounds();
    edit_->setGeometry(qt_rect(text_rect_).toRect());
}

void TextField::restyle() {
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Text, text_color_.to_qcolor());
    pal.setColor(QPalette::Base, background_ ? background_->to_qcolor() : QColor(Qt::transparent));
    edit_->setPalette(pal);
    edit_->setReadOnly(!editable_);
    bool interactive = editable_ || selectable_;
    edit_->setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
    edit_->setAttribute(Qt::WA_TransparentForMouseEvents,
                        !interactive || (mouse_only_while_editing_ && !edit_->hasFocus()));
}

void TextField::set_mouse_only_while_editing(bool on) {
    mouse_only_while_editing_ = on;
    restyle();
}

bool TextField::eventFilter(QObject *watched, QEvent *e) {
    if (watched == edit_ && e->type() == QEvent::KeyPress && edit_->hasFocus()) {
        // Qt would only look for another focusable widget, and the fields that are not
        // being edited take no focus: Tab was lost, and the typing went on in this field.
        const auto *k = static_cast<const QKeyEvent *>(e);
        const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        if (tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            tab_to_key_view(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    if (watched == edit_ && e->type() == QEvent::FocusIn) ended_since_focus_in_ = false;
    if (watched == edit_ && e->type() == QEvent::FocusOut) {
        // Seen before the editor handles the focus loss, which drops the selection.
        selection_at_focus_out_ = selected_range();
        // Every loss of the focus ends the editing, typed into or not (the editor reports
        // only a changed text), but a window going inactive keeps it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        if (editable_ && !ended_since_focus_in_ && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason) {
            QPointer<TextField> self(this);
            report_end_of_editing();
            if (!self) return false;
        }
    }
    if (watched == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) &&
        mouse_only_while_editing_)
        restyle();
    return View::eventFilter(watched, e);
}

bool TextField::is_editing() const { return edit_->hasFocus() && editable_; }

std::pair<int, int> TextField::selected_range_at_end_of_editing() const {
    return edit_->hasFocus() ? selected_range() : selection_at_focus_out_;
}

std::pair<int, int> TextField::selected_range() const {
    if (edit_->hasSelectedText()) return {edit_->selectionStart(), edit_->selectionLength()};
    return {edit_->cursorPosition(), 0};
}

void TextField::set_selected_range(int location, int length) {
    if (length > 0) edit_->setSelection(location, length);
    else edit_->setCursorPosition(location);
}

void TextField::replace_characters(int location, int length, const std::string &s) {
    QString t = edit_->text();
    if (location < 0 || location > t.size()) return;
    t.replace(location, std::min<int>(length, t.size() - location), QString::fromStdString(s));
    edit_->setText(t);
    edit_->setCursorPosition(location + QString::fromStdString(s).size());
}

void TextField::become_first_responder() { edit_->setFocus(Qt::OtherFocusReason); }

bool TextField::enter_from_key_loop() {
    if (!editable_) return false;
    become_first_responder();
    edit_->selectAll();
    return true;
}

void TextField::report_end_of_editing() {
    ended_since_focus_in_ = true;
    if (!on_end_editing) return;
    // The focus went to another view of the window (a click, Tab): that view keeps it while
    // the report ends this field's editing.
    QPointer<Window> win(window());
    QWidget *to = QApplication::focusWidget();
    const bool passing = win && !edit_->hasFocus() && to && win->isAncestorOf(to);
    QPointer<QWidget> before = win ? win->focus_passing_to() : nullptr;
    if (passing) win->set_focus_passing_to(to);
    on_end_editing();
    if (passing && win) win->set_focus_passing_to(before);
}

void TextField::tab_to_key_view(bool forward) {
    QPointer<TextField> self(this);
    QPointer<Window> win(window());
    // The focus loss ends the editing, as Return does.
    edit_->clearFocus();
    if (self && win && win->isVisible()) win->select_key_view(this, forward);
}

}  // namespace ui
