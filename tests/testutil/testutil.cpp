/*
 * Gives tests scratch folders, file helpers, cached media fixtures and numbers read from what
 * ffmpeg and ffprobe print. The media helpers look their tool up on PATH, put together one shell
 * command line and pass it to run_command, which holds the whole standard output in memory for
 * them to parse or return. A missing tool is recorded as a non-fatal test failure and the test
 * goes on, so callers can get an empty result; a failed mkdtemp or file write throws instead. The
 * state that outlives a call is on disk: the temporary folders and the fixture cache shared
 * between processes.
 */
#include "testutil/testutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace testutil {

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset, or the folder would land in the root directory.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zelqa_test_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string find_tool(const std::string &name) {
    const char *path = getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound is <= and start moves past each colon, so the last entry ends the loop: for
    // "/a:/b" start is 0, then 3, then 6, beyond the size of 5.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            std::string full = dir + "/" + name;
            if (access(full.c_str(), X_OK) == 0) return full;
        }
        start = end + 1;
    }
    return "";
}

std::string require_tool(const std::string &name) {
    std::string t = find_tool(name);
    if (t.empty()) ADD_FAILURE() << "required tool not found on PATH: " << name;
    return t;
}

void run_ffmpeg(const std::string &args) {
    const std::string tool = require_tool("ffmpeg");
    if (tool.empty()) { return; }
    // args reach the shell as they are, so callers quote file names themselves. 2>&1 puts the
    // tool's messages in r.output for the failure text.
    const CommandResult r = run_command(tool + " -v error -nostdin -y " + args + " 2>&1");
    if (r.status != 0) { ADD_FAILURE() << "ffmpeg " << args << "\n" << r.output; }
}

namespace {

// The folder of shared fixtures, beside the test binary.
std::string fixture_cache() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string dir =
        (ec ? std::filesystem::temp_directory_path(ec) : exe.parent_path()).string() + "/fixture_cache";
    // The result is ignored because the folder usually exists already from an earlier call or
    // process.
    mkdir(dir.c_str(), 0755);
    return dir;
}

}  // namespace

void ffmpeg_fixture(const std::string &args, const std::string &out) {
    const std::string tool = require_tool("ffmpeg");
    if (tool.empty()) return;
    const std::filesystem::path out_path(out);
    const std::string name = out_path.filename().string();
    // A pattern of images is kept as the folder of the files the tool wrote.
    const bool pattern = name.find('%') != std::string::npos;
    const size_t dot = name.rfind('.');
    // ffmpeg picks the output format by extension, so the cached and partial files keep it.
    const std::string ext = pattern ? ".d" : dot == std::string::npos ? "" : name.substr(dot);
    // The tool by its path, size and time: another tool remakes the fixtures.
    struct stat st {};
    stat(tool.c_str(), &st);
    // A pattern adds its whole name to the recipe, because the names of the files inside the
    // cached folder come from it; a single file is renamed on copying, so its extension is enough.
    const std::string recipe = args + "\n" + (pattern ? name : ext) + "\n" + tool + "\n" + std::to_string(st.st_size) +
                               "_" + std::to_string(st.st_mtim.tv_sec) + "_" + std::to_string(st.st_mtim.tv_nsec);
    char key[32];
    snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(recipe));
    const std::string cached = fixture_cache() + "/" + key + ext;
    std::error_code ec;
    if (!std::filesystem::exists(cached, ec)) {
        // Made under a name of its own and renamed into place: a process running at once
        // never reads it half-written.
        const std::string part = fixture_cache() + "/" + key + ".part" + std::to_string(getpid()) + ext;
        if (pattern) std::filesystem::create_directory(part, ec);
        const std::string target = pattern ? part + "/" + name : part;
        const CommandResult r =
            run_command(tool + " -v error -nostdin -y " + args + " " + shell_quote(target) + " 2>&1");
        if (r.status != 0) {
            std::filesystem::remove_all(part, ec);
            ADD_FAILURE() << "ffmpeg " << args << " " << out << "\n" << r.output;
            return;
        }
        // Renaming a file replaces one that another process has just put there, but renaming a
        // folder onto a filled one fails. The existence check below therefore decides success, not
        // this error.
        std::filesystem::rename(part, cached, ec);
        if (ec) std::filesystem::remove_all(part, ec);  // another process made it first
        if (!std::filesystem::exists(cached, ec)) ADD_FAILURE() << "no fixture " << cached;
    }
    const auto copy = std::filesystem::copy_options::overwrite_existing;
    if (pattern) {
        for (const auto &e : std::filesystem::directory_iterator(cached, ec))
            std::filesystem::copy_file(e.path(), out_path.parent_path() / e.path().filename(), copy, ec);
    } else {
        std::filesystem::copy_file(cached, out, copy, ec);
    }
    if (ec) ADD_FAILURE() << "fixture " << out << ": " << ec.message();
}

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty string
// becomes '', still one argument.
std::string shell_quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A newline ends a line rather than starting another: "a\n\nb\n" gives "a", "" and "b", and empty
// text gives no lines.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// Reads to the end before pclose, so a program with much output is not stuck on a full pipe. Bytes
// are appended by count, which keeps zero bytes in raw frames. If popen fails, status stays -1.
CommandResult run_command(const std::string &cmdline) {
    CommandResult r;
    FILE *f = popen(cmdline.c_str(), "r");
    if (!f) return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) r.output.append(buf, n);
    int st = pclose(f);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives the same empty result as an empty file.
    if (!in) return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const void *data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    // This also catches a failed open, since writing to a failed stream leaves it failed.
    if (!out) throw std::runtime_error("write failed: " + path);
}

void write_file(const std::string &path, const std::vector<uint8_t> &data) {
    write_file(path, data.data(), data.size());
}

std::string testdata_photo(const std::string &name) { return std::string(ZELQA_TESTDATA_DIR) + "/photos/" + name; }

// Gray raw video is one byte per pixel without padding, so a frame is width * height bytes. The
// frames must be more than 24 rows high and at least 61 columns wide, as bit 7 is read at column
// 60. White at columns 4 and 20 alone sets bits 0 and 2, giving 5.
std::vector<int> binary_picture_numbers(const std::string &path, int width, int height) {
    const std::string raw = run_command(shell_quote(require_tool("ffmpeg")) + " -v error -nostdin -i " +
                                        shell_quote(path) + " -f rawvideo -pix_fmt gray - 2>/dev/null")
                                .output;
    const size_t frame = size_t(width) * size_t(height);
    std::vector<int> numbers;
    // An incomplete frame at the end is left out. The frame size must not be zero, or the loop
    // would not advance.
    for (size_t at = 0; at + frame <= raw.size(); at += frame) {
        int v = 0;
        for (int b = 0; b < 8; ++b)
            if (uint8_t(raw[at + 24 * size_t(width) + size_t(b) * 8 + 4]) > 128) v |= 1 << b;
        numbers.push_back(v);
    }
    return numbers;
}

std::vector<SoundPacket> sound_packets(const std::string &path) {
    const CommandResult r =
        run_command(shell_quote(require_tool("ffprobe")) +
                    " -v error -select_streams a:0 -show_entries packet=pos,size,pts -of default=noprint_wrappers=1 " +
                    shell_quote(path));
    std::vector<SoundPacket> packets;
    std::istringstream in(r.output);
    std::string line;
    // One packet is reused: pts and size are filled in first, and the pos line then stores a copy.
    // A packet whose pos is not a number is passed over, and the next one overwrites its values.
    SoundPacket p;
    // Each packet's pos comes after its pts and size.
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pts") p.pts = std::stoll(value);
        if (key == "size") p.size = std::stoull(value);
        // MPEG-TS gives the position of a PES's first packet only.
        if (key == "pos" && !value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
            p.pos = std::stoull(value);
            packets.push_back(p);
        }
    }
    return packets;
}

// With a file of 1000 bytes, a fraction of 0.5 and packets at 400 and 600 of 100 bytes each, the
// first at or after 500 is the one at 600, so the cut is at 650.
size_t cut_in_sound_size(size_t file_size, const std::vector<SoundPacket> &packets, double fraction) {
    for (const SoundPacket &p : packets)
        if (p.pos >= file_size * fraction) return size_t(p.pos + p.size / 2);
    return file_size;
}

std::vector<uint8_t> ffmpeg_raw_frame(const std::string &input_args, const std::string &pix_fmt,
                                      const std::string &vf) {
    std::string ffmpeg = require_tool("ffmpeg");
    if (ffmpeg.empty()) return {};
    // input_args holds several arguments and goes in unquoted; the filter is one argument and is
    // quoted, as filter graphs may contain characters special to the shell.
    std::string cmd = shell_quote(ffmpeg) + " -v error -nostdin " + input_args;
    if (!vf.empty()) cmd += " -vf " + shell_quote(vf);
    cmd += " -frames:v 1 -f rawvideo -pix_fmt " + pix_fmt + " - 2>/dev/null";
    CommandResult r = run_command(cmd);
    if (r.status != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << cmd;
        return {};
    }
    return std::vector<uint8_t>(r.output.begin(), r.output.end());
}

// The squared error is averaged over the compared samples only, not the skipped channels. If every
// sample differs by 1, the mean is 1 and the result about 48.13 dB. Zero pixels also give
// infinity.
double psnr8(const uint8_t *a, const uint8_t *b, size_t pixels, int stride_channels, int channels) {
    double se = 0;
    size_t count = 0;
    for (size_t i = 0; i < pixels; i++) {
        for (int c = 0; c < channels; c++) {
            double d = double(a[i * stride_channels + c]) - double(b[i * stride_channels + c]);
            se += d * d;
            count++;
        }
    }
    if (count == 0 || se == 0) return std::numeric_limits<double>::infinity();
    double mse = se / double(count);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The header takes 128 bytes: the 4-byte magic and a structure of 124. Fields not set here stay
// zero. An 8x8 DXT1 texture has four blocks of 8 bytes, so its file is 160 bytes long. The block
// count is not checked against w and h.
std::vector<uint8_t> dds_file(uint32_t w, uint32_t h, const char *fourcc, const std::vector<uint8_t> &blocks) {
    std::vector<uint8_t> f(128 + blocks.size(), 0);
    // Writes the low byte first whatever the host's byte order: 124 becomes 7C 00 00 00.
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) { f[at + k] = static_cast<uint8_t>(v >> (8 * k)); }
    };
    std::memcpy(f.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
    put32(12, h);
    put32(16, w);
    put32(20, static_cast<uint32_t>(blocks.size()));
    put32(76, 32);   // pixel format size
    put32(80, 0x4);  // four-character code
    // Copies exactly four characters without a terminator, so fourcc must hold at least four.
    std::memcpy(&f[84], fourcc, 4);
    put32(108, 0x1000);  // texture
    // Without blocks, index 128 would lie past the end of f.
    if (!blocks.empty()) { std::memcpy(&f[128], blocks.data(), blocks.size()); }
    return f;
}

}  // namespace testutil
