#pragma once
// libpng's own messages, for the read structs of this folder: to the debug log instead of
// standard error, where libpng's defaults print them ("libpng error: Read Error" for a cut
// file). An error still ends the read by the long jump to the caller's setjmp.
#include <png.h>

#include "platform/core/log.h"

[[noreturn]] inline void png_message_error(png_structp png, png_const_charp text) {
    zdebug("libpng error: %s\n", text);
    png_longjmp(png, 1);
}

inline void png_message_warning(png_structp, png_const_charp text) { zdebug("libpng warning: %s\n", text); }
