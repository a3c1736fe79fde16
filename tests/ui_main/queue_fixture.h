#pragma once
// Queue tasks for the interface tests, from sources the ffmpeg tool makes once per test
// build folder: a clip with stereo sound, a HAP clip (smart rendering), two mono WAVs.
#include <memory>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "model/settings/settings_list.h"
#include "testutil/testutil.h"
#include "uitest/uitest.h"

namespace queue_fixture {

// The folder of the sources ("clip.mov", "hap.mov", "mono.wav", "mono2.wav"), made on first use.
const std::string &sources_dir();
inline std::string source(const std::string &name) { return sources_dir() + "/" + name; }

// A library of two presets, "Preset A" and "Preset B".
SettingsListRef two_presets();

}  // namespace queue_fixture

class QueueUiTest : public uitest::UiTest {
protected:
    RqTaskRef make_task(const std::string &name = "clip.mov");
    // A task of the clip whose sound is also written as WAV files (one per channel when
    // `multi_mono`).
    RqTaskRef make_task_with_wav_out(bool multi_mono);
    GlobalSettingsRef settings_ = GlobalSettings::init();
};
