#pragma once
// The steps of a source's start at which its file is opened, for tests that act between them
// (a file renamed over as a render starts): a hook called at each, on the thread taking the
// step. None but in those tests.
enum class SourceStep {
    Probe,      // the probe has taken the file's identity, before any reader opens it
    Check,      // the open check's child is about to start
    OpenAhead,  // the open ahead is about to open the file
    VideoOpen,  // the video source is about to open the file
    SoundOpen,  // the sound sources are about to open their files
};
using SourceStepHook = void (*)(SourceStep step, const char *path);
void source_step_set_hook_for_tests(SourceStepHook hook);
void source_step(SourceStep step, const char *path);
