#pragma once
// The toolkit's dark palette: opaque 0..255 triples.
#include "platform/ui/color.h"

namespace palette {

inline ui::Color background_dark() { return ui::Color::rgb255(6, 11, 14); }       // windows, dialogs, lists
inline ui::Color list_row() { return ui::Color::rgb255(15, 28, 36); }              // list rows (even)
inline ui::Color list_row_alt() { return ui::Color::rgb255(18, 33, 42); }          // list rows (odd)
inline ui::Color queue_row() { return ui::Color::rgb255(23, 43, 55); }             // queue rows, task information
inline ui::Color control() { return ui::Color::rgb255(35, 45, 54); }               // combo boxes, entries, buttons
inline ui::Color panel() { return ui::Color::rgb255(50, 64, 77); }                 // panels and bars
inline ui::Color hover() { return ui::Color::rgb255(69, 88, 106); }                // rollover and selection
inline ui::Color text_grey() { return ui::Color::rgb255(213, 213, 213); }          // label type 0
inline ui::Color text_light_blue() { return ui::Color::rgb255(106, 186, 253); }    // label types 6 and 7
inline ui::Color warning() { return ui::Color::rgb255(243, 175, 73); }             // warning highlight
inline ui::Color error_text() { return ui::Color::rgb255(255, 38, 0); }            // error text
inline ui::Color slider_track() { return ui::Color::rgb255(11, 13, 16); }
inline ui::Color slider_fill() { return ui::Color::rgb255(45, 78, 84); }

}  // namespace palette
