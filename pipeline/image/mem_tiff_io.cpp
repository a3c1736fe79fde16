/*
 * Lets libtiff open a TIFF held in memory by answering its client callbacks from a MemTiffIo. The
 * record must be set up by mem_tiff_io_init before mem_tiff_open; the callbacks then forward to
 * the mem_tiff functions, which share its position and size. Reads stop at the size and seeks at
 * the capacity, and the two start equal.
 */
#include "pipeline/image/mem_tiff_io.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/core/log.h"

namespace {

constexpr uint64_t kGrowthStep = 10240;

MemTiffIo *io_of(thandle_t h) { return static_cast<MemTiffIo *>(h); }

tmsize_t client_read(thandle_t h, void *buffer, tmsize_t n) { return mem_tiff_read(h, buffer, n); }
tmsize_t client_write(thandle_t h, void *buffer, tmsize_t n) { return mem_tiff_write(h, buffer, n); }
toff_t client_seek(thandle_t h, toff_t offset, int whence) { return mem_tiff_seek(h, offset, whence); }
int client_close(thandle_t h) { return mem_tiff_close(h); }
toff_t client_size(thandle_t h) { return mem_tiff_size(h); }

int client_map(thandle_t h, void **base, toff_t *size) {
    MemTiffIo *io = io_of(h);
    *base = const_cast<uint8_t *>(io->data);  // read mode: libtiff never writes through it
    *size = io->size;
    // A nonzero result tells libtiff the mapping succeeded, so it can read straight from the
    // buffer.
    return 1;
}

// Nothing to release: the mapping is the caller's own buffer.
void client_unmap(thandle_t, void *, toff_t) {}

// libtiff prints its warnings and errors on standard error, a crafted file millions of
// them; the readers report their failures themselves, so libtiff's text goes to the debug
// log, one line each.
void tiff_message(const char *module, const char *fmt, va_list ap) {
    // Leaves before formatting, so a flood of messages costs little when debug logging is off.
    if (!zlog_debug_enabled()) return;
    char text[1024];
    vsnprintf(text, sizeof text, fmt, ap);
    zdebug("libtiff : %s : %s\n", module ? module : "", log_escape(text).c_str());
}

void install_tiff_handlers() {
    // The static's initializer runs once, even with several threads opening their first TIFF
    // together.
    static const bool installed = [] {
        TIFFSetWarningHandler(tiff_message);
        TIFFSetErrorHandler(tiff_message);
        return true;
    }();
    (void)installed;
}

}  // namespace

void mem_tiff_io_init(MemTiffIo *io, const uint8_t *data, uint64_t size) {
    io->data = data;
    io->capacity = size;
    io->growth_step = kGrowthStep;
    io->size = size;
    io->position = 0;
}

TIFF *mem_tiff_open(MemTiffIo *io) {
    install_tiff_handlers();
    return TIFFClientOpen("MEMTIFF", "rb", io, client_read, client_write, client_seek, client_close, client_size,
                          client_map, client_unmap);
}

int64_t mem_tiff_read(void *h, void *buffer, int64_t n) {
    MemTiffIo *io = io_of(h);
    // These tests keep the cast of n and the subtraction below from wrapping.
    if (n <= 0 || io->position >= io->size) return 0;
    uint64_t count = io->size - io->position;
    // A read past the end is shortened: with size 100 and position 90, asking for 20 copies 10.
    if (uint64_t(n) < count) count = uint64_t(n);
    memcpy(buffer, io->data + io->position, count);
    io->position += count;
    return int64_t(count);
}

int64_t mem_tiff_write(void *, void *, int64_t) { return 0; }

uint64_t mem_tiff_seek(void *h, uint64_t offset, int whence) {
    MemTiffIo *io = io_of(h);
    // Offsets arrive unsigned; a relative step backwards is a wrapped negative value.
    const int64_t step = int64_t(offset);
    uint64_t target;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR:
        // Adding 1 before negating avoids overflow for the lowest int64_t. From position 3 a step
        // of -5 gives 4 >= 3 and is refused; from position 5 it gives 4 >= 5, false, and the
        // wrapping addition lands on 0.
        if (step < 0 && uint64_t(-(step + 1)) >= io->position) return uint64_t(-1);
        target = io->position + offset;
        break;
    case SEEK_END:
        if (step < 0 && uint64_t(-(step + 1)) >= io->capacity) return uint64_t(-1);
        target = io->capacity + offset;
        break;
    default: return io->position;
    }
    // A target equal to the capacity is allowed; a read from there returns 0.
    if (target > io->capacity) return uint64_t(-1);
    io->position = target;
    if (io->size < io->position) io->size = io->position;
    return io->position;
}

int mem_tiff_close(void *h) {
    io_of(h)->position = 0;
    return 0;
}

uint64_t mem_tiff_size(void *h) { return io_of(h)->size; }
