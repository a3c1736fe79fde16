/*
 * Writes the queue's tasks as an XML file, at once or on a worker, and keeps an older text from
 * replacing a newer one. Each request takes the next number from `asked`. A worker drops its write
 * if a higher number has been given out before it starts, and `write` compares numbers again just
 * before the file takes its place. Workers hold the shared counters themselves, so they can finish
 * after the writer object is gone.
 */
#include "ui/main/queue_file_writer.h"

#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/off_main.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/xml_writer.h"

QueueFileWriter::QueueFileWriter() : shared_(std::make_shared<Shared>()) {}

std::string QueueFileWriter::document_of(const std::vector<RqTaskRef> &tasks) {
    XmlStreamWriter w;
    w.start_document("1.0", "UTF-8");
    w.start_element("root");
    for (const RqTaskRef &t : tasks)
        if (t) t->write(w);
    w.end_element();
    w.end_document();
    return w.text();
}

bool QueueFileWriter::write(Shared &s, uint64_t generation, const std::string &path, const std::string &text) {
    // Locked only in the callback below, but declared out here so that it stays held until
    // write_file_atomic has returned.
    std::unique_lock<std::mutex> lock(s.placing, std::defer_lock);
    std::string reason;
    // The file takes its place only over an older write's.
    const bool ok = write_file_atomic(path, text, &reason, [&] {
        lock.lock();
        // If writes 4 and 5 overlap and 5 lands first, in_place is 5; write 4 then stops here and
        // the file keeps the text of 5.
        if (generation < s.in_place) return false;
        s.in_place = generation;
        return true;
    });
    if (!ok) zlog("Fail to write preset file : %s", reason.c_str());
    return ok;
}

bool QueueFileWriter::write_now(const std::string &path, const std::string &text) {
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(shared_->m);
        generation = ++shared_->asked;
    }
    return write(*shared_, generation, path, text);
}

void QueueFileWriter::write_later(const std::string &path, std::vector<RqTaskRef> frozen) {
    std::shared_ptr<Shared> s = shared_;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(s->m);
        generation = ++s->asked;
        ++s->handed;
    }
    auto tasks = std::make_shared<std::vector<RqTaskRef>>(std::move(frozen));
    // The tasks go back to the main thread to be released.
    auto give_back = [](std::shared_ptr<std::vector<RqTaskRef>> &t) { main_queue::post([t = std::move(t)] {}); };
    dispatch_async_off_main([s, generation, path, tasks, give_back]() mutable {
        {
            std::lock_guard<std::mutex> lock(s->m);
            // Superseded before it began: nothing to make.
            if (s->asked > generation) {
                give_back(tasks);
                --s->handed;
                s->cv.notify_all();
                return;
            }
            ++s->running;
        }
        write(*s, generation, path, document_of(*tasks));
        // Posted before `handed` drops, so when wait_until_written returns, the release of the
        // tasks is already in the main queue.
        give_back(tasks);
        std::lock_guard<std::mutex> lock(s->m);
        --s->running;
        --s->handed;
        s->cv.notify_all();
    });
}

void QueueFileWriter::wait_for_workers() {
    std::unique_lock<std::mutex> lock(shared_->m);
    shared_->cv.wait(lock, [&] { return shared_->running == 0; });
}

void QueueFileWriter::wait_until_written() {
    std::unique_lock<std::mutex> lock(shared_->m);
    shared_->cv.wait(lock, [&] { return shared_->handed == 0; });
}
