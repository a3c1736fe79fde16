#pragma once
// What the queue-file fuzz target runs on one input; the replay test runs it on the inputs
// kept in inputs/queue_reader/.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/queue/render_queue.h"

namespace queue_fuzz {

// The input as the queue document, read from memory: loaded, saved, loaded again. Values
// the reader normalises (white space in attributes) settle after one round, so the second
// and third saves agree. The sources the tasks name are probed on disk.
inline void queue_reader(const uint8_t *data, size_t size) {
    static const bool configured = [] {
        if (!getenv("XDG_CONFIG_HOME")) {
            const char *tmp = getenv("TMPDIR");
            const std::string dir =
                std::string(tmp && *tmp ? tmp : "/tmp") + "/zelqa_queue_fuzz_" + std::to_string(getpid());
            setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        }
        return GlobalSettings::create_pref_dir();
    }();
    (void)configured;
    const GlobalSettingsRef settings = GlobalSettings::init();
    std::string text[3];
    std::string_view document(reinterpret_cast<const char *>(data), size);
    for (std::string &t : text) {
        RenderQueueRef q = RenderQueue::init_with_glob_settings(settings);
        q->load_from_xml_text(document);
        q->mutableCopyWithZone();
        t = q->get_xml_str_content();
        document = t;
    }
    if (text[2] != text[1]) abort();
}

}  // namespace queue_fuzz
