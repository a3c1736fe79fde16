/*
 * Builds the import's progress sheet and turns file counts into its two text lines and bar.
 */
#include "ui/main/import_progress_sheet.h"

std::unique_ptr<DialogImportProgress> DialogImportProgress::init_dialog() {
    std::unique_ptr<DialogImportProgress> d(new DialogImportProgress());
    ui::View *v = d->content_view();
    d->ui_text_count = v->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 10, 480, 20}, "", 1));
    d->ui_text_file = v->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 32, 480, 20}, "", 1));
    d->ui_text_file->set_truncate_middle();
    // The bar may fail to be made; ui_progress then stays null and the sheet works with text
    // alone.
    if (auto bar = ViewTaskProgressBar::init_with_frame({10, 60, 480, 20})) d->ui_progress = v->add_subview(std::move(bar));
    d->create_cancel_btn_with_name("Cancel");
    d->resize_window();
    d->set_progress(0, 0, "");
    return d;
}

void DialogImportProgress::set_progress(size_t done, size_t total, const std::string &current) {
    if (total == 0) {
        ui_text_count->set_string_value("Looking for files...");
    } else {
        ui_text_count->set_string_value("Importing files : " + std::to_string(done) + " / " + std::to_string(total));
    }
    const size_t slash = current.find_last_of('/');
    // Shows the name alone: "/a/b.mov" gives "b.mov".
    ui_text_file->set_string_value(slash == std::string::npos ? current : current.substr(slash + 1));
    // A whole percentage, rounded down: 1 of 3 gives 33. A total of 0 must not reach the division.
    if (ui_progress) ui_progress->set_progress_val(total ? uint64_t(done * 100 / total) : 0);
}
