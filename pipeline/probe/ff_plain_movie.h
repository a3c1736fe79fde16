#pragma once
// FFmpeg's reading of a file whose movie is compressed, without FFmpeg inflating it: the
// file is read through an input of our own that shows it as it is, but for the movie atom's
// type read as `free` and the movie inflated here after its last byte as a plain movie
// atom (mov_plain_movie says when FFmpeg reads that the same). Once the file's header is
// read, the input shows the file exactly as it is. A movie is inflated once and kept for
// every open of its file in the process; the program's open check maps the program's.
#include <memory>
#include <string>

struct AVFormatContext;
struct AVInputFormat;
struct MovPlainMovie;

// Keeps `movie` (from the claims walk) for the opens of its file at `path`.
void ff_plain_movie_keep(const char *path, std::shared_ptr<const MovPlainMovie> movie);
// Forgets the movies kept.
void ff_plain_movie_forget();

// The argument that hands `movie` to another process of this program (the open check), so
// that it maps the movie rather than inflating it again: its memory file by this process's
// descriptor, its size and the file it is of. Empty when the movie is in no memory file.
std::string ff_plain_movie_share(const MovPlainMovie &movie);
// Keeps the movie `shared` hands (ff_plain_movie_share's argument) for the opens of `path`,
// when it is that file's movie as the file is now. False, nothing kept, when it cannot be
// mapped or is another file's.
bool ff_plain_movie_take_shared(const char *path, const char *shared);

// The input of a context not yet opened, for the file at `path` when its movie is kept or
// found compressed here and shows plainly: set as ctx->pb with the demuxer to open it with
// in *format, and returned (ff_plain_input_opened once the context is open, freed by
// ff_plain_input_free after the context). Null for any other file. With `fd` (else -1), the
// file is the one that descriptor holds open, whatever the name leads to now.
struct FfPlainInput;
FfPlainInput *ff_plain_input_attach(AVFormatContext *ctx, const char *path, int fd, const AVInputFormat **format);
// The header is read: the input shows the file as it is from now on.
void ff_plain_input_opened(FfPlainInput *input);
void ff_plain_input_free(FfPlainInput *input);
