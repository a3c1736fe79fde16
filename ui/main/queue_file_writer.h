#pragma once
// The queue file's writes. A write hands tasks that nothing changes any more (a history
// level's, or copies) to a worker (dispatch_async_off_main), which makes the text and
// writes it; only the last write, at quit, is made on the main thread as it is asked.
// Whatever the order in which writes end, the file keeps the text of the newest one asked.
// Main thread, except the workers' own part.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"

class QueueFileWriter {
public:
    QueueFileWriter();
    // Writes the text now. False when the file could not be written (logged).
    bool write_now(const std::string &path, const std::string &text);
    // The tasks' document, made and written on a worker. The tasks must not change any
    // more; they are released on the main thread.
    void write_later(const std::string &path, std::vector<RqTaskRef> frozen);
    // Waits for the writes that a worker has begun (at quit); one that begins later finds
    // a newer write asked and drops its own.
    void wait_for_workers();
    // Waits until every write asked has ended, written or dropped (tests and tools; the
    // workers must be able to run meanwhile).
    void wait_until_written();

    static std::string document_of(const std::vector<RqTaskRef> &tasks);

private:
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        // Held from a file's placing to its folder's sync: not m, which the main thread takes
        // at each write asked.
        std::mutex placing;
        uint64_t asked = 0;        // the newest write asked (guarded by m)
        uint64_t in_place = 0;     // the write whose file is in place (guarded by placing)
        int running = 0;           // workers writing (guarded by m)
        int handed = 0;            // writes handed to a worker and not ended (guarded by m)
    };
    static bool write(Shared &s, uint64_t generation, const std::string &path, const std::string &text);
    std::shared_ptr<Shared> shared_;
};
