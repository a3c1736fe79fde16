/*
 * Builds the media the queue tests read and wraps it in tasks. The first call to sources_dir()
 * runs ffmpeg or finds a finished folder, and later calls in the process reuse that path. The task
 * helpers load a clip from there with the fixture's shared settings_.
 */
#include "queue_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace queue_fixture {

namespace {

// Made in a fresh folder, then renamed into place: test processes running side by side
// share the first complete set.
std::string make_sources() {
    const std::string dir = UI_MAIN_SOURCES_DIR;
    // The marker arrives with the whole folder in one rename, so finding it means the clips beside
    // it are complete.
    if (std::filesystem::exists(dir + "/done")) return dir;
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
    testutil::TempDir tmp;
    using testutil::shell_quote;
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                         "-ac 2 -frames:v 3 -t 0.12 -c:v mpeg4 -c:a pcm_s16le " +
                         shell_quote(tmp.file("clip.mov")));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 2 -c:v hap -format hap " +
                         shell_quote(tmp.file("hap.mov")));
    for (const char *name : {"mono.wav", "mono2.wav"})
        testutil::run_ffmpeg("-f lavfi -i sine=duration=0.12:sample_rate=48000 -ac 1 -c:a pcm_s16le " +
                             shell_quote(tmp.file(name)));
    testutil::write_file(tmp.file("done"), "", 0);
    // The process id keeps two test processes from staging into one folder. Staging beside the
    // target keeps the rename inside one file system, which a temp folder might not.
    const std::string staged = dir + ".part" + std::to_string(::getpid());
    std::filesystem::copy(tmp.path(), staged);
    std::error_code ec;
    std::filesystem::rename(staged, dir, ec);  // fails when another process came first
    // Losing the race is no failure: the winner's folder is used, and passing ec keeps a failed
    // clean-up from throwing.
    if (ec) std::filesystem::remove_all(staged, ec);
    return dir;
}

}  // namespace

const std::string &sources_dir() {
    static const std::string dir = make_sources();
    return dir;
}

SettingsListRef two_presets() {
    SettingsListRef l = SettingsList::init();
    for (const char *name : {"Preset A", "Preset B"}) {
        SettingRef s = std::make_shared<Setting>();
        s->name = name;
        l->arr_setting.push_back(s);
    }
    return l;
}

}  // namespace queue_fixture

RqTaskRef QueueUiTest::make_task(const std::string &name) {
    RqTaskRef t = RqTask::init_with_main_filepath_and_settings(queue_fixture::source(name), settings_);
    // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
    EXPECT_FALSE(t->error) << name << ": " << t->error.value_or("");
    return t;
}

RqTaskRef QueueUiTest::make_task_with_wav_out(bool multi_mono) {
    RqTaskRef t = make_task("clip.mov");
    SettingRef s = t->setting->mutableCopyWithZone();
    s->aud_write_wav_file = true;
    s->aud_write_multi_mono_file = multi_mono;
    t->set_new_setting(*s);
    return t;
}
