/*
 * Shows text in a scrolling dialog with one to three buttons, and builds a log viewer and a
 * command line help page on top of it. The build method creates the views and has to run first,
 * because the content methods do nothing while there is no text view. Plain text, joined lines and
 * bundled markdown all end in one of two setters that replace the content. The help page instead
 * appends styled pieces one after another, so the order of calls in create_doc is the order on
 * screen.
 */
#include "ui/toolkit/dialog_text_scroll.h"

#include "platform/core/log.h"
#include "platform/ui/resources.h"

// ---- DialogTextScroll

std::unique_ptr<DialogTextScroll> DialogTextScroll::init_dialog_with_width_and_height_and_title_and_btns(
    uint64_t width, uint64_t height, const std::string &title, const std::vector<std::string> &titles) {
    std::unique_ptr<DialogTextScroll> d(new DialogTextScroll(width, height));
    // The dialog is returned even when build rejects the titles; it then has no title, text view
    // or buttons, and a caller learns of it only from the log.
    d->build(title, titles);
    return d;
}

void DialogTextScroll::build(const std::string &title, const std::vector<std::string> &titles) {
    // Leaves before any view is created, so titles[0] below always exists and ui_text_scroll is
    // not set for a wrong count. The content methods test that pointer for this reason.
    if (titles.empty() || titles.size() > 3) {
        zlog("ERREUR, invalid nb btns dialog text scroll");
        return;
    }
    set_title(title);
    ui::Size S = content_view()->bounds().size();
    // Positions count from the bottom. With a content height of 400 the title spans 355 to 380 and
    // the text area below it 60 to 340, which keeps the lowest 60 free.
    ui_text_title = content_view()->add_subview(
        ViewLabel::init_with_frame_and_text_and_type({10, S.height - 45, S.width - 20, 25}, title, 1));
    ui_text_scroll =
        content_view()->add_subview(ViewTextScrollable::init_with_frame({10, 60, S.width - 20, S.height - 120}));
    // The position in the list decides the role: first ok, second cancel, third abort. A single
    // title such as {"Close"} gives a dialog with just the ok button.
    create_ok_btn_with_name(titles[0]);
    if (titles.size() > 1) create_cancel_btn_with_name(titles[1]);
    if (titles.size() > 2) create_abort_btn_with_name(titles[2]);
    resize_window();
}

void DialogTextScroll::set_content_text(const std::string &text) {
    if (!ui_text_scroll) return;
    // The calls that add text append, so without clearing first a second call would show the old
    // and the new text together.
    ui_text_scroll->clear_content();
    ui_text_scroll->add_small_line_with_line_return(text, false);
    ui_text_scroll->resize_view();
}

void DialogTextScroll::set_attributed_content_text(const ui::AttributedString &text) {
    // Same replace and layout steps as set_content_text, but the text brings its own fonts and
    // colours.
    if (!ui_text_scroll) return;
    ui_text_scroll->clear_content();
    ui_text_scroll->add_attribut_str(text);
    ui_text_scroll->resize_view();
}

void DialogTextScroll::set_content_text_from_array(const std::vector<std::string> &lines) {
    std::string s;
    // The break goes before every line except the first, so {"a", "b"} becomes "a\nb" with no
    // trailing break. An empty vector gives an empty string, which simply clears the view.
    for (size_t i = 0; i < lines.size(); i++) s += (i ? "\n" : "") + lines[i];
    set_content_text(s);
}

void DialogTextScroll::set_content_from_markdown_bundle_file(const std::string &name) {
    // The name comes without its extension, which is passed separately: "guide" looks for
    // guide.md. Passing "guide.md" would look for a file with the extension twice.
    std::optional<std::string> text = ui::resources::text_file(name, "md");
    if (!text) {
        // A missing file is not fatal: the reader gets a short message in place of the text, and
        // the file name goes to the log.
        set_content_text("Fail to read data.");
        zlog("ERROR : Fail to read markdown file : %s", (name + ".md not found in the bundle").c_str());
        return;
    }
    // Reached only when text holds a value, so the dereference is valid. An empty file still
    // counts as read and is not reported as a failure.
    set_attributed_content_text(ui::attributed_from_markdown(*text));
}

void DialogTextScroll::set_editable_state(bool editable) {
    // Without a text view the request is dropped, not remembered, so this has to be called after
    // build.
    if (ui_text_scroll) ui_text_scroll->set_editable_state(editable);
}

// ---- DialogLogs

std::unique_ptr<DialogLogs> DialogLogs::init_with_title_and_array_logs(const std::string &title,
                                                                       const std::vector<std::string> &logs) {
    // Only supplies the default size of 600 by 400.
    return init_with_width_and_height_and_title_and_array_logs(600, 400, title, logs);
}

std::unique_ptr<DialogLogs> DialogLogs::init_with_width_and_height_and_title_and_array_logs(
    uint64_t width, uint64_t height, const std::string &title, const std::vector<std::string> &logs) {
    std::unique_ptr<DialogLogs> d(new DialogLogs(width, height));
    // Must come before the text is set, since set_content_text_from_array ends in a setter that
    // ignores the text while there is no view.
    d->build(title, {"Close"});
    d->set_content_text_from_array(logs);
    d->set_editable_state(false);
    return d;
}

// ---- DialogHelpCommandLine

std::unique_ptr<DialogHelpCommandLine> DialogHelpCommandLine::init_dialog_help() {
    std::unique_ptr<DialogHelpCommandLine> d(new DialogHelpCommandLine());
    d->build("Command Line Help", {"Close"});
    // Follows build because add discards its text until the text view exists.
    d->create_doc();
    return d;
}

void DialogHelpCommandLine::add(const std::string &text, const std::string &face, double size) {
    // Appends one piece in its own font and adds no line break, so callers carry the breaks in
    // their strings. Nothing is cleared here, and running create_doc twice on one dialog would
    // print the page twice.
    if (ui_text_scroll) ui_text_scroll->add_attribut_str(ui::AttributedString(text, ui::resources::font(face, size), ui::Color::white()));
}

// Both title methods add a break of their own, so a title that already ends in "\n", such as
// "Executable Path\n", leaves a blank line under it. Sizes step down from 16 to 14 to the 12 of
// the body text.
void DialogHelpCommandLine::add_section_title(const std::string &text) { add(text + "\n", "Roboto-Regular", 16); }
void DialogHelpCommandLine::add_sub_section_title(const std::string &text) { add(text + "\n", "Roboto-Regular", 14); }
// Unlike the titles, body text gets no break added, which lets an italic argument and its
// description share a line.
void DialogHelpCommandLine::add_basic_txt(const std::string &text) { add(text, "Roboto-Regular", 12); }
void DialogHelpCommandLine::add_italic_txt(const std::string &text) { add(text, "Roboto-Italic", 12); }

void DialogHelpCommandLine::add_basic_arg_and_desc(const std::string &arg, const std::string &desc) {
    // The description follows directly on the same line, so each desc string starts with its own "
    // : " separator and ends with the breaks that close the entry.
    add_italic_txt(arg);
    add_basic_txt(desc);
}

void DialogHelpCommandLine::create_doc() {
    // Shared by the rendering and snapshot sections, so both describe -i_alpha in the same words.
    // Edit it only for a change that holds for both.
    const std::string i_alpha_desc =
        " : alpha interpretation (use file information or premultiply_black if unknown)\n\t\tvalid values : "
        "'same_as_src', 'premult_black', 'straight', 'ignore'\n\n";

    // From here on the page is fixed text that nothing ties to the code reading the arguments.
    // When an option, a default or a valid value changes, the matching entry has to be changed by
    // hand.
    add_section_title("Executable Path\n");
    add_basic_txt("On Linux you directly use the program executable for command line\nUsually located here : ");
    add_italic_txt("<build folder>/zelqa_hap_encoder\n\n");
    add_basic_txt("From the source folder, the run script builds the program when needed and passes the arguments on\n"
                  "Usually located here : ");
    add_italic_txt("<source folder>/run.sh\n\n");
    add_section_title("Basic usage\n");
    add_italic_txt("zelqa_hap_encoder --cmd_line_render -i inputFile -preset preset_path\n"
                   "./run.sh --cmd_line_render -i inputFile -preset preset_path\n");
    // The leading "\n" makes the gap above this title, because the command lines before it end
    // with a single break.
    add_section_title("\nBasic arguments\n");
    // A single break keeps --version and --help together as one group; the double break after
    // --help closes it.
    add_basic_arg_and_desc("--version", " : print app version in console\n");
    add_basic_arg_and_desc("--help", " : print help in console\n\n");
    add_section_title("Command Line rendering\n");
    add_basic_arg_and_desc("--cmd_line_render", " : run conversion of one file in console using the next parameters\n");
    add_sub_section_title("\nInput File Parameters\n");
    add_basic_arg_and_desc("-i input_file_path", " : video file path, or path of one image of an image sequence\n\n");
    // The two tabs after a break indent the valid values under their option, a layout the entries
    // below repeat.
    add_basic_arg_and_desc("-i_fps value",
                           " : if set force fps interpretation of the source file (same_as_src by default, or 25fps for "
                           "image sequence)\n\t\tvalid values : '24000/1001', '24', '25', '30000/1001', '30', '48', "
                           "'60000/1001', '60' or double value for custom fps\n\n");
    add_basic_arg_and_desc("-i_alpha value", i_alpha_desc);
    add_basic_arg_and_desc("-i_video_range value",
                           " : YUV level interpretation (use file information or Legal if unknown, only used with yuv "
                           "src file)\n\t\tvalid values : 'same_as_src', 'legal', 'full'\n\n");
    add_basic_arg_and_desc("-i_wav wavPath",
                           " : External wav file to use for audio (setting wav audio file will not ignored the main "
                           "input file audio track(s))\n\t\tto set multiple input wav files use -i_wav first_wav_file "
                           "-i_wav second_wav_file...\n\t\taudio channel assignment will be guess based on files "
                           "suffix and audio track count\n\n");
    add_sub_section_title("\nPreset parameters\n");
    add_basic_arg_and_desc("-preset presetPath",
                           " : Preset to use (preset file can be create using the export option of the Standalone "
                           "UI)\n\t\tBy default use the factory values of 'HAP(A) Fast' preset\n\t\tYou can customize "
                           "only some part of the preset by setting custom values below\n\n");
    add_basic_arg_and_desc("-codec value",
                           " : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the "
                           "UI)\n\t\tvalid values : 'hap', 'hapa', 'hapq', 'hapq_alpha', 'hap_alpha_only_from_luma', "
                           "'hap_alpha_only_from_alpha', 'hapr'\n\n");
    add_basic_arg_and_desc("-enc_quality value",
                           " : Set hap encoding quality\n\t\tvalid values : 'fast', 'normal', 'slow'\n\n");
    add_basic_arg_and_desc("-disable_smart_rendering",
                           " : if set, disable smart rendering features (disable smart rendering features is not "
                           "recommended)\n\n");
    add_basic_arg_and_desc("-alpha_conversion value",
                           " : Force target alpha mode (if this mode didn't match the input file alpha mode, an alpha "
                           "conversion will occured (premultiply or unpremultiply alpha)\n\t\tvalid values : "
                           "'same_as_src', 'premult_black', 'straight'\n\n");
    add_basic_arg_and_desc("-disable_audio",
                           " : if set, no audio will be write in the target HAP file (if not set, audio is write only "
                           "if there are audio track in the source file (and/or external wav files are set)\n\n");
    add_basic_arg_and_desc("-audio_freq value",
                           " : Set target audio frequency (default 48000 Hz)\n\t\tvalid values : '48000', '44100'\n\n");
    add_basic_arg_and_desc("-audio_quantif value",
                           " : Set target audio quantification (default to PCM Signed 16 bits Little Endian "
                           "('16i'))\n\t\tvalid values : '16i', '24i', '32i' (Noted that audio can only be write in "
                           "Little Endian)\n\n");
    add_basic_arg_and_desc("-audio_gain value", " : set audio gain in Db apply to each audio target track\n\n");
    // Ends with a single break because its values follow as separate indented pieces. Only the
    // last one, 'overwrite', ends with two and closes the entry, so a new value belongs before it.
    add_basic_arg_and_desc("-write_tc", " : value : Choose when writing Timecode metadata in the target file\n");
    add_basic_txt("\t\t'never' : never write timecode (default). Timecode track can create issue with some media "
                  "servers\n");
    add_basic_txt("\t\t'auto' : write timecode only if source file have one\n");
    add_basic_txt("\t\t'always' : write source file timecode if exists (otherwise 00:00:00:00 wil be use as "
                  "timecode)\n");
    add_basic_txt("\t\t'overwrite' : ignore input file timecode and write the value choose by -overwrite_tc "
                  "parameter\n\n");
    // Tied to the 'overwrite' value described just above; renaming either one means editing both
    // entries.
    add_basic_arg_and_desc("-overwrite_tc value",
                           " : if -write_tc is set to 'overwrite', set the target file timecode.\n\t\t : use timecode "
                           "in the form HH:MM:SS:FF\n\n");
    // The rates 29.97 and 59.94 are the ones listed as '30000/1001' and '60000/1001' under -i_fps.
    add_basic_arg_and_desc("-disable_drop_frame_tc",
                           " : if set, file in 29.97 or 59.94 fps, will not use drop frame TC (no effect for other "
                           "file fps)\n\n");
    add_basic_arg_and_desc("-disable_crop_box_metadata",
                           " : if set, disable Crop box metadata writing. If not set and if preset apply crop to a "
                           "target file, a metadata storing the original size and position of the cropped data in "
                           "this area are stored in the file.\n\n");
    add_basic_arg_and_desc("-o target_path",
                           " : Set output path (by default use preset naming). Real output filepath can be different, "
                           "if target file(s) already exists\n\n");
    add_section_title("\nCommand Line snapshot\n");
    add_basic_arg_and_desc("--cmd_line_snapshot", " :  create snapshot from input file\n\n");
    add_basic_txt("Basic usage : ");
    add_italic_txt("--cmd_line_snapshot -i input_file -o target_file\n\n");
    // Repeated from the rendering part so that the snapshot section can be read on its own.
    add_basic_arg_and_desc("-i_alpha value", i_alpha_desc);
    // Counting starts at 0, so the tenth frame is number 9.
    add_basic_arg_and_desc("-frame frame_num", " : frame number of the input file (first frame is 0, default : 0)\n");
    // As worded, without this option a target called shot.png gives png, while shot.tif or a name
    // without an extension gives jpg.
    add_basic_arg_and_desc("-output_format",
                           " : snapshot format (by default the output name's extension decides: '.png' gives png, "
                           "any other jpg)\n\t\tvalid values : 'png', 'jpg'\n\n");
    add_basic_arg_and_desc("-jpg_quality value", " : jpeg quality (in range 1 to 100, default 90)\n\n");
    add_basic_arg_and_desc("-scale_mode",
                           " : scaling mode (default same as source)\n\t\tvalid values : 'same_as_src', 'fit', "
                           "'fit_and_pad'\n\n");
    add_basic_arg_and_desc("-width v", " : target width (when using fit and fit and pad)\n");
    // The page ends with a single break, so a section added after this needs a leading "\n" in its
    // title, as "\nCommand Line snapshot\n" has.
    add_basic_arg_and_desc("-height v", " : target height (when using fit and fit and pad)\n");
}
