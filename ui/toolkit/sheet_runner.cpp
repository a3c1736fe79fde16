#include "ui/toolkit/sheet_runner.h"

#include "platform/ui/view.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/dialog_text_scroll.h"

void SheetRunner::run(std::unique_ptr<ui::Window> sheet, std::function<void(ui::Window *, int)> completion) {
    ui::Window *raw = sheet.get();
    sheets_->push_back(std::move(sheet));
    std::weak_ptr<std::vector<std::unique_ptr<ui::Window>>> kept = sheets_;
    host_->begin_sheet(raw, [kept, raw, completion = std::move(completion)](int code) {
        if (completion) completion(raw, code);
        // Released once its own callbacks are over.
        ui::perform_next_pass([kept, raw] {
            auto sheets = kept.lock();
            if (!sheets) return;
            for (auto it = sheets->begin(); it != sheets->end(); ++it)
                if (it->get() == raw) {
                    sheets->erase(it);
                    break;
                }
        });
    });
}

void SheetRunner::show_message(const std::string &text) { run(DialogSimpleMsg::init_dialog_with_text(text), {}); }

void SheetRunner::ask(const std::string &question, std::function<void()> on_ok) {
    run(DialogAsk::init_dialog_with_text_and_btns(question, {"Ok", "Cancel"}),
        [on_ok = std::move(on_ok)](ui::Window *, int code) {
            if (code == 1 && on_ok) on_ok();
        });
}

void SheetRunner::show_logs(const std::string &title, const std::vector<std::string> &lines) {
    run(DialogLogs::init_with_title_and_array_logs(title, lines), {});
}
