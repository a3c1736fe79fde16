#pragma once
// Test helpers: temporary folders, external tools (ffmpeg, ffprobe), files and PSNR.
#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// A fresh folder under TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Full path of a program on PATH, or "" when it is not there.
std::string find_tool(const std::string &name);
// Like find_tool, but records a test failure (a missing oracle never passes silently).
std::string require_tool(const std::string &name);

struct CommandResult {
    int status = -1;     // exit status, or -1 when it did not exit normally
    std::string output;  // standard output
};
// Runs a shell command line; standard error goes to the given file or is discarded.
CommandResult run_command(const std::string &cmdline);
// Quotes one argument for the shell.
std::string shell_quote(const std::string &s);
// The lines of a program's output, split at each newline (one empty line after a last one).
std::vector<std::string> lines_of(const std::string &text);

// Runs the ffmpeg tool with "-v error -nostdin -y" and args; a missing tool or a failure
// fails the test (with the tool's messages).
void run_ffmpeg(const std::string &args);
// Writes `out` as run_ffmpeg(args + out) would, through a cache the test processes of a
// build share: the tool runs once for a recipe (args, the output's extension, the tool),
// each later call copies its file. A pattern of images (a '%' in the name) is made anew.
void ffmpeg_fixture(const std::string &args, const std::string &out);

std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<uint8_t> &data);
void write_file(const std::string &path, const void *data, size_t size);

// Path of a picture in the shared test data (photos/NAME).
std::string testdata_photo(const std::string &name);

// Makes raw frames with the ffmpeg tool: `ffmpeg -i input [vf] -frames:v 1 -f rawvideo -pix_fmt fmt`.
// input is the ffmpeg input arguments, e.g. "-f lavfi -i testsrc2=size=64x32" or "-i file.png".
std::vector<uint8_t> ffmpeg_raw_frame(const std::string &input_args, const std::string &pix_fmt,
                                      const std::string &vf = "");

// The numbers drawn in binary in the video frames of a file, as the ffmpeg tool decodes
// them: bit b white (above 128) in the middle of columns 8b to 8b+7 of row 24, the frames
// being width x height.
std::vector<int> binary_picture_numbers(const std::string &path, int width, int height);

// A DDS file holding one texture without mipmaps (fourcc "DXT1", "DXT5", "ATI1", ...;
// blocks for ceil(w/4) x ceil(h/4)), for the ffmpeg tool to decode.
std::vector<uint8_t> dds_file(uint32_t w, uint32_t h, const char *fourcc, const std::vector<uint8_t> &blocks);

// One packet of a file's first sound track, as ffprobe lists it.
struct SoundPacket {
    uint64_t pos = 0, size = 0;
    int64_t pts = 0;
};
// The packets of a file's first sound track, in file order (in an MPEG-TS, those that start
// a PES, whose positions ffprobe gives).
std::vector<SoundPacket> sound_packets(const std::string &path);
// Where a download of a file of file_size bytes stops when it is cut in the middle of the
// first sound packet stored from `fraction` of the file on; file_size when none is.
size_t cut_in_sound_size(size_t file_size, const std::vector<SoundPacket> &packets, double fraction);

// PSNR in dB over 8-bit samples; `stride_channels`/`channels` choose which bytes count
// (e.g. 4 and 3 compare RGB of RGBA data). Returns +inf for equal data.
double psnr8(const uint8_t *a, const uint8_t *b, size_t pixels, int stride_channels = 1, int channels = 1);

}  // namespace testutil
