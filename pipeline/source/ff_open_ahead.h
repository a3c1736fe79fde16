#pragma once
// A video source's open and stream analysis done ahead. While the open check's child analyses
// a file the program is about to read, a thread of this process opens and analyses it as the
// FFmpeg video source would (ff_open_input, then the probe's video stream alone), and the
// source takes that context once the check passed, rather than doing the same work again
// after it. The console jobs read the file they probe; the window probes files it may never
// read, and does not open ahead.
//
// Nothing is opened here before the child has opened the file, and only when that cost it
// little (a costly open is not paid twice); nothing is analysed before the child's analysis
// ended within its budget, so that this process never pays for an analysis the check refuses,
// but an H.264 video whose parameter sets claim small pictures, in its header and in the
// packets the analysis may read: it is analysed beside the child, the analysis given up past
// those packets or past what a cheap open costs, then made once the child's passed. The file
// opened is the one the check checks, or none. A check that ends in a refusal or a stop lets
// go of the work at once: its thread ends at its next read and frees what it opened.
#include "platform/core/file_identity.h"

struct AVFormatContext;

// From now on, the probes' checks of a file's video (ff_open_guard_set_watcher) open it ahead.
void ff_open_ahead_enable();

// The context opened and analysed ahead for the file at `path`: once its check passed, when
// `file` is the file opened and still the one at `path`. Waits for the analysis, hands the
// context over (it answers the stop of this thread's run, as one opened here), and gives what
// the analysis returned in *analysed. False, nothing handed, otherwise (and on a stop while
// it waits): the caller opens the file itself.
bool ff_open_ahead_take(const char *path, const FileIdentity &file, AVFormatContext **ctx, int *analysed);

// Lets go of what was opened ahead and not taken.
void ff_open_ahead_drop();
