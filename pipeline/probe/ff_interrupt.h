#pragma once
// Stops heard by FFmpeg while it opens or reads a file. FFmpeg asks its contexts'
// interrupt callback between its reads (an index it reads, a file its stream info scans),
// and gives up with AVERROR_EXIT once the callback answers.
//
// A context answers the stop of the run that opened it: while a thread holds an
// FfStopScope, the contexts it opens answer that scope's FfStop (a conversion task's run);
// the others answer the program's stop (a console job's signal while it probes).
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/core/file_identity.h"

struct AVFormatContext;

class FfStop {
public:
    FfStop() = default;
    // Stopped by its own stops and whenever `parent` is (work of a run that the run may give
    // up alone): a stop of its own is never undone by the parent's.
    explicit FfStop(std::shared_ptr<const FfStop> parent) : parent_(std::move(parent)) {}
    FfStop(const FfStop &) = delete;
    FfStop &operator=(const FfStop &) = delete;

    // From now on (any thread).
    void stop_now() { at_ns_.store(1, std::memory_order_relaxed); }
    // Reads still wanted for `seconds` from now, then stopped: the sound of the frames a
    // stopped run wrote. Never puts off a stop in force, nor one set to come sooner.
    void stop_after(double seconds);
    // The reads of the sound of the frames a stopped run wrote, after a stop at once: they
    // go on for `seconds` from now, then stop. The work the run gave up keeps its own stop.
    void reopen_for(double seconds);
    // A new run reads again.
    void clear() { at_ns_.store(0, std::memory_order_relaxed); }
    bool stopped() const;

private:
    std::atomic<int64_t> at_ns_{0};  // steady-clock time the reads stop; 0 never, 1 now
    const std::shared_ptr<const FfStop> parent_;
    mutable std::shared_ptr<const FfStop> kept_;  // itself, once kept for the program's life
    mutable const FfStop *next_kept_ = nullptr;   // the stop kept before it

    friend void ff_stop_keep(const std::shared_ptr<const FfStop> &stop);
};

// `stop` lives as long as the program (with its parent): work given up that cannot be handed
// over may ask it at any time. Makes nothing: safe when memory is short. Once per stop.
void ff_stop_keep(const std::shared_ptr<const FfStop> &stop);

// The contexts opened on this thread while the scope lives answer `stop`; every context read
// on this thread meanwhile answers it too, besides its own.
class FfStopScope {
public:
    explicit FfStopScope(const FfStop *stop);
    ~FfStopScope();
    FfStopScope(const FfStopScope &) = delete;
    FfStopScope &operator=(const FfStopScope &) = delete;

private:
    const FfStop *previous_;
};

// The program stops (a console job's SIGINT or SIGTERM): safe in a signal handler.
void ff_stop_program();
bool ff_program_stopped();
// Whether the stop the contexts opened on this thread would answer has been asked.
bool ff_stop_now();

// What ff_open_input returns for a file that is not the one expected.
constexpr int kFfFileChanged = -int(uint32_t('C') | uint32_t('H') << 8 | uint32_t('N') << 16 | uint32_t('G') << 24);

// avformat_open_input(ctx, path, nullptr, nullptr) with the interrupt callback above in
// place; *ctx must be null. A stop during the open returns AVERROR_EXIT. A file whose
// compressed movie shows plainly (ff_plain_movie.h) is read through an input of its own:
// close the context with ff_close_input. With a known `expected`, the file is opened here
// and read only when it is that one (kFfFileChanged otherwise), the name still choosing
// the demuxer as FFmpeg's own open of it does.
int ff_open_input(AVFormatContext **ctx, const char *path, const FileIdentity *expected = nullptr);
// The stop a context opened ahead answers (ff_open_input_ahead): its own, and the program's
// until a thread takes the context, then that thread's run's. Kept for the program's life:
// the context's input holds it.
struct FfAheadStop;
FfAheadStop *ff_ahead_stop_new();
// The reads of the context opened ahead stop from now on (any thread).
void ff_ahead_stop_now(FfAheadStop *stop);
// ff_open_input of a context opened ahead of the thread that will read it, answering `stop`.
int ff_open_input_ahead(AVFormatContext **ctx, const char *path, const FileIdentity *expected, FfAheadStop *stop);
// A context opened ahead answers from now on the stop its contexts opened on this thread would.
void ff_input_answer_here(AVFormatContext *ctx);
// avformat_close_input of a context ff_open_input opened, and its input.
void ff_close_input(AVFormatContext **ctx);

// Whether the context's stop has been asked: a failure that follows is the stop's doing.
bool ff_stop_asked(const AVFormatContext *ctx);
