#pragma once
// Collects the zlog lines sent while it lives, instead of standard error.
// Header-only: the test program links the logger through the library under test.
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/log.h"

namespace testutil {

class LogCapture {
public:
    LogCapture() {
        zlog_set_sink([this](const std::string &line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { zlog_set_sink(nullptr); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The lines logged so far, in order, each ended with '\n'; then forgets them.
    std::string take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const auto &l : lines_) text += l + "\n";
        lines_.clear();
        return text;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace testutil
