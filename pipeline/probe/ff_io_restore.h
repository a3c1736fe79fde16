#pragma once
// A look at a file beside its demuxer, through the input's own I/O context: the input's
// position and state are put back at the end of the look, and the demuxer reads on as if
// nothing had been read.
extern "C" {
#include <libavformat/avio.h>
}

class FfIoRestore {
public:
    explicit FfIoRestore(AVIOContext *pb) : pb_(pb), here_(avio_tell(pb)), eof_(pb->eof_reached), error_(pb->error) {}
    ~FfIoRestore() {
        avio_seek(pb_, here_, SEEK_SET);
        pb_->eof_reached = eof_;
        pb_->error = error_;
    }
    FfIoRestore(const FfIoRestore &) = delete;
    FfIoRestore &operator=(const FfIoRestore &) = delete;
    bool ok() const { return here_ >= 0; }

private:
    AVIOContext *pb_;
    int64_t here_;
    int eof_, error_;
};
