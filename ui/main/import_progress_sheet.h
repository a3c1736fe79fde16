#pragma once
// The sheet of a long import: files done of the total, the file handled last, a bar, and
// "Cancel" (code 0).
#include <cstddef>
#include <memory>
#include <string>

#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_task_progress_bar.h"

class DialogImportProgress : public BaseDialog2 {
public:
    static std::unique_ptr<DialogImportProgress> init_dialog();
    // total 0: the folders are still being walked.
    void set_progress(size_t done, size_t total, const std::string &current);

    ViewLabel *ui_text_count = nullptr;
    ViewLabel *ui_text_file = nullptr;
    ViewTaskProgressBar *ui_progress = nullptr;

private:
    DialogImportProgress() : BaseDialog2(500, 130) {}
};
