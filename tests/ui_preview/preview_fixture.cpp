#include "preview_fixture.h"

#include <gtest/gtest.h>

#include "model/settings/global_settings.h"
#include "testutil/spawn.h"

namespace pvwtest {

FramePtr raw_frame(uint32_t w, uint32_t h, PixFmt fmt, uint8_t seed) {
    FramePtr f(video_frame_new());
    video_frame_alloc(f.get(), w, h, fmt, 64);
    f->is_raw = 1;
    f->data_descriptor = VideoFrameUnknown;
    for (uint32_t p = 0; p < f->nb_planes; ++p)
        for (uint32_t i = 0; i < f->data_size[p]; ++i) f->data[p][i] = uint8_t(seed + i * 7 + p * 31);
    return f;
}

FramePtr texture_frame(uint32_t w, uint32_t h, VideoFrameDataDescriptor d, uint8_t seed) {
    FramePtr f(video_frame_new());
    video_frame_alloc_dxt(f.get(), w, h, d);
    for (uint32_t p = 0; p < f->nb_planes; ++p)
        for (uint32_t i = 0; i < f->data_size[p]; ++i) f->data[p][i] = uint8_t(seed + i * 13 + p * 101);
    return f;
}

RqTaskRef task_for(const std::string &path) {
    return RqTask::init_with_main_filepath_and_settings(path, GlobalSettings::init());
}

void encode_hap(const std::string &src, const std::string &out, const std::string &codec) {
    const testutil::ProgramResult r =
        testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out, "-codec", codec});
    ASSERT_EQ(r.status, 0) << r.out;
}

}  // namespace pvwtest
