#pragma once
// The places a stop may land, for tests that sweep a stop over a whole run: FFmpeg asking
// whether to give up a read, a run asking for requests between its frames. Each passes a
// point; a hook set by a test (or by a console job under ZELQA_TEST_STOP_AT) is called at
// each, on the thread that passes it, and may ask a stop there. Polls that only wait
// pass none, so that the points follow the work, not the clock.
using StopPointHook = void (*)();

// Null removes the hook.
void stop_points_set_hook(StopPointHook hook);
void stop_point_pass();
