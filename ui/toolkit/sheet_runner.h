#pragma once
// Sheets begun on a window and kept until their completion has run: a flow goes on in the
// completion of its sheet, and a sheet begun while another shows waits its turn.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/window.h"

class SheetRunner {
public:
    explicit SheetRunner(ui::Window *host) : host_(host) {}
    // The completion gets the sheet (still alive) and its code.
    void run(std::unique_ptr<ui::Window> sheet, std::function<void(ui::Window *, int)> completion);
    // A message with one "Ok".
    void show_message(const std::string &text);
    // A question with "Ok" and "Cancel"; `on_ok` runs only on "Ok".
    void ask(const std::string &question, std::function<void()> on_ok);
    // A list of lines under a title, with "Close".
    void show_logs(const std::string &title, const std::vector<std::string> &lines);

private:
    ui::Window *host_;
    std::shared_ptr<std::vector<std::unique_ptr<ui::Window>>> sheets_ =
        std::make_shared<std::vector<std::unique_ptr<ui::Window>>>();
};
