/*
 * Gives the queue tests a private settings folder, short generated media and ready-made task
 * lists. SetUp points XDG_CONFIG_HOME into a temporary folder before it creates the preference
 * folder and loads settings_, so those steps must keep their order; TearDown puts the environment
 * back. The clip helpers write into the same folder, and task_of turns a path into a task that
 * uses settings_. The free functions need no fixture: one builds tasks in chosen states, the other
 * reduces a list to names that are easy to compare.
 */
#pragma once
// Sources made by the ffmpeg tool and a configuration folder of their own for the queue tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model/queue/render_queue.h"
#include "testutil/testutil.h"

class QueueFiles : public testing::Test {
protected:
    void SetUp() override {
        // The old value is copied into old_ before setenv runs, because the pointer from getenv
        // may not survive a change of the environment. had_ keeps "unset" apart from "set to an
        // empty string", so TearDown can restore either.
        const char *old = getenv("XDG_CONFIG_HOME");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        ASSERT_TRUE(GlobalSettings::create_pref_dir());
        settings_ = GlobalSettings::init();
        ffmpeg_ = testutil::require_tool("ffmpeg");
    }
    void TearDown() override {
        if (had_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    void ffmpeg(const std::string &args) {
        // A failed ASSERT leaves only this helper, not the test that called it; callers therefore
        // check HasFatalFailure() before they use the file.
        ASSERT_FALSE(ffmpeg_.empty());
        ASSERT_EQ(testutil::run_command(ffmpeg_ + " -v error -nostdin -y " + args).status, 0) << args;
    }
    // A 32x16 HAP clip of `frames` frames at 25 fps with a stereo PCM track.
    std::string make_clip(const std::string &name, int frames = 10) {
        const std::string path = dir_.file(name);
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=duration=1 -frames:v " +
                                     std::to_string(frames) + " -ac 2 -c:v hap -c:a pcm_s16le -shortest",
                                 path);
        return path;
    }
    std::string make_mono_wav(const std::string &name) {
        const std::string path = dir_.file(name);
        testutil::ffmpeg_fixture("-f lavfi -i sine=duration=0.2 -ac 1 -c:a pcm_s16le", path);
        return path;
    }
    RqTaskRef task_of(const std::string &path) {
        RqTaskRef t = RqTask::init_with_main_filepath_and_settings(path, settings_);
        // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT; a
        // task with an error is still handed back.
        EXPECT_FALSE(t->error.has_value()) << path << ": " << t->error.value_or("");
        return t;
    }
    std::string queue_path() const { return *GlobalSettings::get_renderqueue_path(); }

    testutil::TempDir dir_;
    GlobalSettingsRef settings_;
    std::string ffmpeg_;
    bool had_ = false;
    std::string old_;
};

// Bare tasks (no source) with the given states, uuids "t0", "t1", ...
inline std::vector<RqTaskRef> bare_tasks(const std::vector<uint64_t> &states) {
    std::vector<RqTaskRef> tasks;
    for (size_t i = 0; i < states.size(); i++) {
        RqTaskRef t = std::make_shared<RqTask>();
        t->uuid = "t" + std::to_string(i);
        t->set_state(states[i]);
        tasks.push_back(t);
    }
    return tasks;
}

inline std::vector<std::string> uuids_of(const std::vector<RqTaskRef> &tasks) {
    std::vector<std::string> u;
    for (const RqTaskRef &t : tasks) u.push_back(t ? t->uuid : "(null)");
    return u;
}
