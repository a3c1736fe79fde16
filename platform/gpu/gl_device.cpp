/*
 * Implements the GPU device on OpenGL 3.3 core through Qt. One shared device owns an offscreen
 * context in which textures are uploaded and programs are built, while replay draws a recorded
 * RenderPass in whichever context is current, a widget's or the device's own. Uploads leave a
 * fence that replay waits on, so drawing in another context sees finished textures. Work in the
 * device's context goes through DeviceCurrent, which gives the caller's context back afterwards.
 * Textures and pipelines hold a weak handle on the device and touch its Impl only while that
 * handle can be locked.
 */
#include "platform/gpu/gl_device.h"

#include <QCoreApplication>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <cstring>
#include <map>

#include "platform/core/log.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// These fallbacks serve GL headers that lack the extension tokens; the values are fixed by the
// OpenGL registry.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_COMPRESSED_RED_RGTC1
#define GL_COMPRESSED_RED_RGTC1 0x8DBB
#endif
#ifndef GL_COMPRESSED_RGBA_BPTC_UNORM
#define GL_COMPRESSED_RGBA_BPTC_UNORM 0x8E8C
#endif
#ifndef GL_R16
#define GL_R16 0x822A
#endif
#ifndef GL_UNPACK_COMPRESSED_BLOCK_WIDTH
#define GL_UNPACK_COMPRESSED_BLOCK_WIDTH 0x9127
#define GL_UNPACK_COMPRESSED_BLOCK_HEIGHT 0x9128
#define GL_UNPACK_COMPRESSED_BLOCK_SIZE 0x912A
#endif
#ifndef GL_TEXTURE_COMPRESSED
#define GL_TEXTURE_COMPRESSED 0x86A1
#endif


namespace gpu {

namespace {

// internal is how GL stores the texels; format and type describe the bytes handed over. Compressed
// formats leave the last two at 0, since the compressed upload calls take only internal.
struct FormatInfo {
    GLenum internal, format, type;
};

FormatInfo gl_format(PixelFormat f) {
    switch (f) {
    case PixelFormat::RGBA8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    // The bytes are stored unswapped, so sampling such a texture gives its blue in the red
    // channel.
    case PixelFormat::BGRA8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case PixelFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case PixelFormat::R16Unorm: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
    case PixelFormat::BC1_RGBA: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0};
    case PixelFormat::BC3_RGBA: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0};
    case PixelFormat::BC4_RUnorm: return {GL_COMPRESSED_RED_RGTC1, 0, 0};
    case PixelFormat::BC7_RGBAUnorm: return {GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0};
    }
    return {0, 0, 0};
}

// Reads a shader from the Qt resources. A missing one gives an empty string, which
// new_render_pipeline_state reports as an error.
std::string shader_text(const char *name) {
    QFile f(QString(":/shaders/") + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// The preamble of a fragment function: its selector and its constant.
std::string fragment_defines(const Function &f) {
    // All fragment functions are variants of one source, chosen by these defines. For the
    // conversion family the prefix "frag_conv_" takes 10 characters, so name[10] is the first one
    // after it and becomes NB_TEX.
    std::string s;
    if (f.name == "frag_fill_color") s = "#define FRAG_FILL_COLOR 1\n";
    else if (f.name == "frag_fill_white") s = "#define FRAG_FILL_WHITE 1\n";
    else if (f.name == "frag_fill_checkerboard") s = "#define FRAG_FILL_CHECKERBOARD 1\n";
    else if (f.name == "frag_fill_checkerboard_custom") s = "#define FRAG_FILL_CHECKERBOARD_CUSTOM 1\n";
    else if (f.name == "frag_uv_only") s = "#define FRAG_UV_ONLY 1\n";
    else if (f.name.rfind("frag_conv_", 0) == 0 && f.name.size() == 15)
        s = "#define FRAG_CONV 1\n#define NB_TEX " + std::string(1, f.name[10]) + "\n";
    // Written for every variant, with 0 when the function has no constant, so the source can rely
    // on the macro.
    s += "#define CONV_CODE " + std::to_string(f.constant.value_or(0)) + "\n";
    return s;
}

}  // namespace

// GL state owned by the device. Textures and pipelines point to it directly, so they must lock
// their weak device handle before using it.
struct GlDevice::Impl {
    QOffscreenSurface surface;
    QOpenGLContext context;
    bool s3tc = false, rgtc = false, bptc = false;
    bool compressed_storage = false;  // compressed rows read with a row length
    // Marks the end of the latest upload; replay makes the GPU wait for it.
    GLsync fence = nullptr;
    // Vertex arrays are not shared between contexts, so each context that replays a pass gets its
    // own pair.
    struct PerContext {
        GLuint vao = 0, vbo = 0;
    };
    // Keyed by address. An entry goes when its context is destroyed, otherwise a new context at
    // the same address would pick up dead objects.
    std::map<QOpenGLContext *, PerContext> per_context;
    // The offscreen target, kept between calls and given new storage only when the size changes.
    GLuint fbo = 0, fbo_tex = 0;
    int fbo_w = 0, fbo_h = 0;
    std::vector<uint8_t> read_rows;  // kept: a fresh buffer for each picture costs its page faults

    std::map<std::string, RenderPipelineStateRef> pipelines;  // built once per device

    bool make_current() { return context.makeCurrent(&surface); }
    // Draws the pass into the device's framebuffer of w x h pixels (made or resized here).
    void draw_into_fbo(GlDevice &dev, const RenderPass &pass, int w, int h);
    QOpenGLExtraFunctions *f() { return context.extraFunctions(); }
    // One fence is enough: the newest one also covers every earlier command of the device's
    // context. The flush matters, because another context waiting on a fence that was never
    // submitted could wait forever.
    void fence_uploads() {
        auto *g = f();
        if (fence) g->glDeleteSync(fence);
        fence = g->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        g->glFlush();
    }
};

namespace {

// Makes the device's context current for a scope, then gives the caller its own context
// back (a widget's, inside paintGL). With no context before, the device's stays.
class DeviceCurrent {
public:
    explicit DeviceCurrent(GlDevice::Impl *impl) : impl_(impl), prev_(QOpenGLContext::currentContext()) {
        // The surface is noted before the switch, because restoring a context needs the surface it
        // was current on.
        prev_surface_ = prev_ ? prev_->surface() : nullptr;
        // When the device's context is already current nothing is switched, so these scopes can
        // nest.
        ok_ = prev_ == &impl_->context || impl_->make_current();
    }
    ~DeviceCurrent() {
        if (prev_ && prev_ != &impl_->context && prev_surface_) prev_->makeCurrent(prev_surface_);
    }
    DeviceCurrent(const DeviceCurrent &) = delete;
    DeviceCurrent &operator=(const DeviceCurrent &) = delete;
    explicit operator bool() const { return ok_; }

private:
    GlDevice::Impl *impl_;
    QOpenGLContext *prev_;
    QSurface *prev_surface_ = nullptr;
    bool ok_ = false;
};

// A texture living in the device's context. impl_ is valid only while dev_ can be locked; once the
// device is gone the destructor makes no GL call.
class GlTexture : public Texture {
public:
    GlTexture(std::weak_ptr<GlDevice> dev, GlDevice::Impl *impl, PixelFormat f, uint32_t w, uint32_t h, GLuint id)
        : Texture(f, w, h), dev_(std::move(dev)), impl_(impl), id_(id) {}
    ~GlTexture() override {
        if (auto d = dev_.lock()) {
            DeviceCurrent cur(impl_);
            if (cur) impl_->f()->glDeleteTextures(1, &id_);
        }
    }
    // Overwrites the w x h corner at the texture's origin. Zero sizes, regions larger than the
    // texture, a null source and a dead device are refused before any GL call.
    bool replace_region(uint32_t w, uint32_t h, const void *bytes, size_t bytes_per_row) override {
        if (w > width() || h > height() || !bytes || w == 0 || h == 0) return false;
        auto dev = dev_.lock();
        if (!dev) return false;
        DeviceCurrent cur(impl_);
        if (!cur) return false;
        auto *g = impl_->f();
        g->glBindTexture(GL_TEXTURE_2D, id_);
        const PixelFormat pf = pixel_format();
        // Bytes per 4 x 4 block for compressed formats, bytes per pixel for the others.
        const uint32_t unit = pixel_format_block_bytes(pf);
        if (pixel_format_is_compressed(pf)) {
            // Block rows are repacked without gaps when the frame's rows are longer.
            const size_t row = size_t((w + 3) / 4) * unit;
            // Partial blocks count as whole ones: a 10 x 6 region is 3 blocks wide and 2 block
            // rows high.
            const uint32_t rows = (h + 3) / 4;
            const uint8_t *src = static_cast<const uint8_t *>(bytes);
            std::vector<uint8_t> packed;
            if (bytes_per_row != row && impl_->compressed_storage && bytes_per_row % unit == 0) {
                // Rows read in place, a block row apart.
                while (g->glGetError() != GL_NO_ERROR) {
                }
                g->glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_WIDTH, 4);
                g->glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 4);
                g->glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_SIZE, GLint(unit));
                // GL wants the row length in pixels: 64-byte rows of 16-byte blocks are 4 blocks,
                // so 16 pixels.
                g->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(bytes_per_row / unit * 4));
                g->glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), gl_format(pf).internal,
                                             GLsizei(row * rows), src);
                // Older errors were drained above, so this answers for this upload alone.
                const bool ok = g->glGetError() == GL_NO_ERROR;
                // Unpack settings belong to the context and would distort later uploads, so they
                // go back to 0 whether or not this one worked.
                g->glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_WIDTH, 0);
                g->glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 0);
                g->glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_SIZE, 0);
                g->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                if (ok) {
                    impl_->fence_uploads();
                    return true;
                }
                impl_->compressed_storage = false;  // the driver refused: copy the rows from now on
            }
            // Reached when in-place reading is unavailable, was just refused, or is not needed.
            // Tight rows are uploaded straight from the caller's memory.
            if (bytes_per_row != row) {
                if (bytes_per_row < row) return false;
                packed.resize(row * rows);
                // With 24-byte rows stored 32 bytes apart, the rows at 0 and 32 land at 0 and 24.
                for (uint32_t r = 0; r < rows; ++r) std::memcpy(packed.data() + r * row, src + r * bytes_per_row, row);
                src = packed.data();
            }
            g->glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), gl_format(pf).internal,
                                         GLsizei(row * rows), src);
        } else {
            // The row length is given in whole pixels, so a stride that cuts a pixel can't be
            // expressed.
            if (bytes_per_row % unit) return false;
            // The default alignment of 4 would expect padding after rows such as 5 one-byte
            // pixels.
            g->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            g->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(bytes_per_row / unit));
            const FormatInfo fi = gl_format(pf);
            g->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), fi.format, fi.type, bytes);
            g->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        impl_->fence_uploads();
        return g->glGetError() == GL_NO_ERROR;
    }
    GLuint id() const { return id_; }

private:
    std::weak_ptr<GlDevice> dev_;
    GlDevice::Impl *impl_;
    GLuint id_;
};

// Owns its program, deleted in the device's context (programs are shared by every
// context of the application).
class GlPipeline : public RenderPipelineState {
public:
    GlPipeline(std::weak_ptr<GlDevice> dev, GlDevice::Impl *impl, RenderPipelineDescriptor d, GLuint program)
        : RenderPipelineState(std::move(d)), program(program), dev_(std::move(dev)), impl_(impl) {}
    ~GlPipeline() override {
        // 0 means the device's destructor has already deleted the program.
        if (!program) return;
        if (auto d = dev_.lock()) {
            DeviceCurrent cur(impl_);
            if (cur) impl_->f()->glDeleteProgram(program);
        }
    }
    GLuint program;
    std::weak_ptr<GlDevice> dev_;
    GlDevice::Impl *impl_;
    // Uniform locations; -1 means this variant doesn't use the uniform, and replay then skips it.
    GLint loc_col1 = -1, loc_col2 = -1, loc_cell = -1;
};

// Returns the shader, or 0 with the compiler's log in *error. A shader that fails is deleted here,
// so the caller has nothing to free.
GLuint compile(QOpenGLExtraFunctions *g, GLenum kind, const std::string &text, std::string *error) {
    GLuint s = g->glCreateShader(kind);
    const char *src = text.c_str();
    g->glShaderSource(s, 1, &src, nullptr);
    g->glCompileShader(s);
    GLint ok = 0;
    g->glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {0};
        g->glGetShaderInfoLog(s, sizeof(buf) - 1, nullptr, buf);
        if (error) *error = buf;
        g->glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

GlDevice::GlDevice() : d_(std::make_unique<Impl>()) {}

// GL objects are deleted while the context can still be made current; the containers are emptied
// in either case.
GlDevice::~GlDevice() {
    d_->context.disconnect();
    if (d_->make_current()) {
        auto *g = d_->f();
        // The pipelines' weak handles on the device have expired: their programs go here.
        for (auto &[key, p] : d_->pipelines) {
            auto *gp = static_cast<GlPipeline *>(p.get());
            g->glDeleteProgram(gp->program);
            // Someone may still hold this pipeline. With 0 its destructor leaves GL alone instead
            // of deleting the program twice.
            gp->program = 0;
        }
        // Buffers are shared; a widget's vertex array goes with its own context.
        for (auto &[ctx, pc] : d_->per_context) {
            g->glDeleteBuffers(1, &pc.vbo);
            if (ctx == &d_->context) g->glDeleteVertexArrays(1, &pc.vao);
        }
        if (d_->fence) g->glDeleteSync(d_->fence);
        if (d_->fbo) g->glDeleteFramebuffers(1, &d_->fbo);
        if (d_->fbo_tex) g->glDeleteTextures(1, &d_->fbo_tex);
        d_->context.doneCurrent();
    }
    d_->per_context.clear();
    d_->pipelines.clear();
}

// Returns the one device, building it on the first call. A failed attempt is not remembered, so a
// later call tries again. `owner` keeps the device alive until the application shuts down, and
// `kept` finds it without extending its life.
GlDeviceRef shared_gl_device(std::string *error) {
    static std::weak_ptr<GlDevice> kept;
    static GlDeviceRef owner;  // lives until the application ends
    if (auto d = kept.lock()) return d;
    GlDeviceRef dev(new GlDevice());
    GlDevice::Impl *i = dev->d_.get();
    QSurfaceFormat fmt = QSurfaceFormat::defaultFormat();
    fmt.setVersion(3, 3);
    fmt.setProfile(QSurfaceFormat::CoreProfile);
    i->context.setFormat(fmt);
    // Joining the share group lets widget contexts of that group use the device's textures,
    // buffers and programs.
    i->context.setShareContext(QOpenGLContext::globalShareContext());
    i->surface.setFormat(fmt);
    i->surface.create();
    if (!i->context.create() || !i->surface.isValid() || !i->make_current()) {
        if (error) *error = "No OpenGL context";
        return nullptr;
    }
    const QSurfaceFormat got = i->context.format();
    // The format set above is only a request; what the driver really gave is checked here.
    if (got.version() < qMakePair(3, 3) || got.profile() == QSurfaceFormat::CompatibilityProfile ||
        got.renderableType() == QSurfaceFormat::OpenGLES) {
        if (error) *error = "No OpenGL 3.3 core context";
        return nullptr;
    }
    i->s3tc = i->context.hasExtension("GL_EXT_texture_compression_s3tc");
    i->rgtc = true;  // core since 3.0
    // Core since OpenGL 4.2, an extension before that; BC7 below follows the same rule.
    i->compressed_storage =
        got.version() >= qMakePair(4, 2) || i->context.hasExtension("GL_ARB_compressed_texture_pixel_storage");
    i->bptc = got.version() >= qMakePair(4, 2) || i->context.hasExtension("GL_ARB_texture_compression_bptc");
    kept = dev;
    owner = dev;
    // Released while the application still has its platform: the first thing its
    // destructor does.
    qAddPostRoutine([] { owner.reset(); });
    return dev;
}

// The driver's renderer string, or plain "OpenGL" when there is no context or no string.
std::string GlDevice::name() const {
    DeviceCurrent cur(d_.get());
    if (!cur) return "OpenGL";
    const GLubyte *r = d_->f()->glGetString(GL_RENDERER);
    return r ? reinterpret_cast<const char *>(r) : "OpenGL";
}

bool GlDevice::supports(PixelFormat f) const {
    switch (f) {
    case PixelFormat::BC1_RGBA:
    case PixelFormat::BC3_RGBA: return d_->s3tc;
    case PixelFormat::BC4_RUnorm: return d_->rgtc;
    case PixelFormat::BC7_RGBAUnorm: return d_->bptc;
    // Uncompressed formats are core in 3.3 and need no extension.
    default: return true;
    }
}

// Allocates storage for one level, to be filled by replace_region. Gives null for an unsupported
// format, an empty size or a GL error.
TextureRef GlDevice::new_texture(PixelFormat f, uint32_t w, uint32_t h) {
    if (!supports(f) || w == 0 || h == 0) return nullptr;
    DeviceCurrent cur(d_.get());
    if (!cur) return nullptr;
    auto *g = d_->f();
    GLuint id = 0;
    g->glGenTextures(1, &id);
    g->glBindTexture(GL_TEXTURE_2D, id);
    // The default minifying filter expects mipmaps; with only level 0 present the texture would be
    // incomplete and not sample properly.
    g->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    g->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    const FormatInfo fi = gl_format(f);
    if (pixel_format_is_compressed(f)) {
        // GL checks this byte count exactly: 10 x 6 pixels with 16-byte blocks need 3 * 2 * 16 =
        // 96.
        const size_t size = size_t((w + 3) / 4) * ((h + 3) / 4) * pixel_format_block_bytes(f);
        std::vector<uint8_t> zero(size, 0);
        g->glCompressedTexImage2D(GL_TEXTURE_2D, 0, fi.internal, GLsizei(w), GLsizei(h), 0, GLsizei(size), zero.data());
    } else {
        g->glTexImage2D(GL_TEXTURE_2D, 0, GLint(fi.internal), GLsizei(w), GLsizei(h), 0, fi.format, fi.type, nullptr);
    }
    if (g->glGetError() != GL_NO_ERROR) {
        g->glDeleteTextures(1, &id);
        return nullptr;
    }
    // weak_from_this works only because shared_gl_device puts the device in a shared_ptr.
    return std::make_shared<GlTexture>(weak_from_this(), d_.get(), f, w, h, id);
}

namespace {

// Joins the descriptor fields that tell pipelines apart. A missing constant is written as -1, so
// it gets an entry separate from constant 0.
std::string pipeline_key(const RenderPipelineDescriptor &d) {
    return d.label + "|" + d.vertex_function.name + "|" + d.fragment_function.name + "|" +
           std::to_string(d.fragment_function.constant ? int(*d.fragment_function.constant) : -1) + "|" +
           std::to_string(uint32_t(d.blend)) + "|" + std::to_string(uint32_t(d.color_format));
}

}  // namespace

RenderPipelineStateRef GlDevice::new_render_pipeline_state(const RenderPipelineDescriptor &desc, std::string *error) {
    // A pipeline is immutable: the same descriptor gives the program built before.
    const std::string key = pipeline_key(desc);
    // A cached pipeline is returned without needing a context at all.
    if (auto it = d_->pipelines.find(key); it != d_->pipelines.end()) return it->second;
    DeviceCurrent cur(d_.get());
    if (!cur) {
        if (error) *error = "No context";
        return nullptr;
    }
    auto *g = d_->f();
    const std::string head = "#version 330 core\n";
    const std::string vtext = shader_text("vert_basic_copy.vert");
    const std::string ftext = shader_text("preview.frag");
    if (desc.vertex_function.name != "vert_basic_copy" || vtext.empty() || ftext.empty()) {
        if (error) *error = "Missing shader source";
        return nullptr;
    }
    GLuint vs = compile(g, GL_VERTEX_SHADER, head + vtext, error);
    if (!vs) return nullptr;
    // The version line must come first in GLSL, and the defines must precede the text that tests
    // them.
    GLuint fs = compile(g, GL_FRAGMENT_SHADER, head + fragment_defines(desc.fragment_function) + ftext, error);
    if (!fs) {
        g->glDeleteShader(vs);
        return nullptr;
    }
    GLuint prog = g->glCreateProgram();
    g->glAttachShader(prog, vs);
    g->glAttachShader(prog, fs);
    // Set before linking, when it takes effect: replay's vertex arrays feed location 0 whichever
    // program is in use.
    g->glBindAttribLocation(prog, 0, "a_xyuv");
    g->glLinkProgram(prog);
    // Attached shaders are only marked here and disappear with the program.
    g->glDeleteShader(vs);
    g->glDeleteShader(fs);
    GLint ok = 0;
    g->glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {0};
        g->glGetProgramInfoLog(prog, sizeof(buf) - 1, nullptr, buf);
        if (error) *error = buf;
        g->glDeleteProgram(prog);
        return nullptr;
    }
    auto p = std::make_shared<GlPipeline>(weak_from_this(), d_.get(), desc, prog);
    g->glUseProgram(prog);
    const char *samplers[4] = {"t0", "t1", "t2", "t3"};
    for (int s = 0; s < 4; ++s) {
        GLint loc = g->glGetUniformLocation(prog, samplers[s]);
        // Ties sampler t0 to unit 0 and so on up to t3, matching the index of SetFragmentTexture.
        // The program keeps the setting, so once is enough.
        if (loc >= 0) g->glUniform1i(loc, s);
    }
    p->loc_col1 = g->glGetUniformLocation(prog, "u_col1");
    p->loc_col2 = g->glGetUniformLocation(prog, "u_col2");
    p->loc_cell = g->glGetUniformLocation(prog, "u_cell");
    g->glUseProgram(0);
    // The map holds the pipeline strongly while the pipeline holds the device weakly, so the two
    // don't keep each other alive.
    d_->pipelines.emplace(key, p);
    return p;
}

// Draws a recorded pass into `fbo` using the current context, and does nothing without one.
// Commands run in order, and a Draw uses the pipeline, colors and textures set before it.
void GlDevice::replay(const RenderPass &pass, uint32_t fbo, int w, int h) {
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx) return;
    QOpenGLExtraFunctions *g = ctx->extraFunctions();
    if (d_->fence) {
        // The wait happens on the GPU side; it keeps drawing behind the device's uploads without
        // blocking this thread until they finish.
        g->glWaitSync(d_->fence, 0, GL_TIMEOUT_IGNORED);
    }
    auto it = d_->per_context.find(ctx);
    if (it == d_->per_context.end()) {
        Impl::PerContext pc;
        g->glGenVertexArrays(1, &pc.vao);
        g->glGenBuffers(1, &pc.vbo);
        g->glBindVertexArray(pc.vao);
        g->glBindBuffer(GL_ARRAY_BUFFER, pc.vbo);
        g->glEnableVertexAttribArray(0);
        // One vertex is 4 floats, 16 bytes. The call records the buffer bound at this moment in
        // the vertex array, so both must be bound first.
        g->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
        it = d_->per_context.emplace(ctx, pc).first;
        Impl *impl = d_.get();
        // The device's context is the receiver of the signal, so Qt drops the connection when the
        // device is destroyed.
        if (ctx != &impl->context)
            QObject::connect(ctx, &QOpenGLContext::aboutToBeDestroyed, &impl->context, [impl, ctx] {
                auto found = impl->per_context.find(ctx);
                if (found == impl->per_context.end()) return;
                Impl::PerContext pc = found->second;
                impl->per_context.erase(found);
                if (QOpenGLContext::currentContext() == ctx) {
                    QOpenGLExtraFunctions *cf = ctx->extraFunctions();
                    cf->glDeleteVertexArrays(1, &pc.vao);
                    cf->glDeleteBuffers(1, &pc.vbo);
                } else {
                    // The buffer is shared: freed from the device's context. The vertex
                    // array belongs to the dying context and goes with it.
                    DeviceCurrent cur(impl);
                    if (cur) impl->f()->glDeleteBuffers(1, &pc.vbo);
                }
            });
    }
    g->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    g->glViewport(0, 0, w, h);
    g->glDisable(GL_DEPTH_TEST);
    // A scissor left on by the caller would also clip the clear.
    g->glDisable(GL_SCISSOR_TEST);
    g->glClearColor(pass.clear_color[0], pass.clear_color[1], pass.clear_color[2], pass.clear_color[3]);
    g->glClear(GL_COLOR_BUFFER_BIT);
    // Applied after the clear, which covers the target whatever the viewport is.
    if (pass.viewport_w > 0 && pass.viewport_h > 0) g->glViewport(0, 0, GLsizei(pass.viewport_w), GLsizei(pass.viewport_h));
    g->glBindVertexArray(it->second.vao);
    g->glBindBuffer(GL_ARRAY_BUFFER, it->second.vbo);
    // Giving the buffer new storage on each replay lets the driver leave the old data to draws
    // still in flight.
    g->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(pass.vertices.size() * sizeof(float)), pass.vertices.data(),
                    GL_STREAM_DRAW);
    const size_t nb_vertices = pass.vertices.size() / 4;
    const GlPipeline *cur = nullptr;
    // Colors are collected here and sent at each Draw, because uniforms belong to a program and
    // would not follow a pipeline change. Draw sends slots 1 and 2.
    float col[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    for (const Command &c : pass.commands) {
        switch (c.kind) {
        case CommandKind::SetPipeline: {
            cur = static_cast<const GlPipeline *>(c.pipeline.get());
            // After a null pipeline cur stays null, so draws are skipped until a real one is set.
            if (!cur) break;
            g->glUseProgram(cur->program);
            switch (cur->descriptor().blend) {
            case BlendMode::None: g->glDisable(GL_BLEND); break;
            case BlendMode::Straight:
                g->glEnable(GL_BLEND);
                g->glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
                // Color is weighted by the source alpha: 1.0 at alpha 0.25 over 0.2 gives 0.25 +
                // 0.15 = 0.4.
                g->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                break;
            case BlendMode::Premultiplied:
                g->glEnable(GL_BLEND);
                g->glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
                // The color already contains its alpha, so it is added as is: 0.25 at alpha 0.25
                // over 0.2 also gives 0.4.
                g->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                break;
            }
            break;
        }
        case CommandKind::SetFragmentBytes:
            if (c.index < 3) std::memcpy(col[c.index], c.bytes, sizeof(c.bytes));
            break;
        case CommandKind::SetFragmentTexture:
            if (c.index < 4) {
                g->glActiveTexture(GL_TEXTURE0 + c.index);
                // A null texture unbinds the unit, so no texture from an earlier command stays
                // there.
                g->glBindTexture(GL_TEXTURE_2D, c.texture ? static_cast<const GlTexture *>(c.texture.get())->id() : 0);
            }
            break;
        case CommandKind::Draw:
            // Skips ranges outside the uploaded data: of 8 vertices, 4 from 4 are drawn, but 4
            // from 6 are not.
            if (!cur || c.vertex_count == 0 || size_t(c.vertex_start) + c.vertex_count > nb_vertices) break;
            if (cur->loc_col1 >= 0) g->glUniform4fv(cur->loc_col1, 1, col[1]);
            if (cur->loc_col2 >= 0) g->glUniform4fv(cur->loc_col2, 1, col[2]);
            // The cell is 8 units scaled to device pixels, so a pixel ratio of 2 gives 16.
            if (cur->loc_cell >= 0) g->glUniform1f(cur->loc_cell, float(8.0 * pass.pixel_ratio));
            g->glDrawArrays(GL_TRIANGLE_STRIP, GLint(c.vertex_start), GLsizei(c.vertex_count));
            break;
        }
    }
    // Blending, program, vertex array and active unit go back to defaults, so a caller drawing on
    // in its own context doesn't inherit them.
    g->glDisable(GL_BLEND);
    g->glUseProgram(0);
    g->glBindVertexArray(0);
    g->glActiveTexture(GL_TEXTURE0);
}

// The device's context must be current, since framebuffer objects are not shared between contexts.
void GlDevice::Impl::draw_into_fbo(GlDevice &dev, const RenderPass &pass, int w, int h) {
    auto *g = f();
    if (!fbo || fbo_w != w || fbo_h != h) {
        if (!fbo) g->glGenFramebuffers(1, &fbo);
        // Only the texture is replaced on a new size; the framebuffer object stays and gets the
        // new one attached.
        if (fbo_tex) g->glDeleteTextures(1, &fbo_tex);
        g->glGenTextures(1, &fbo_tex);
        g->glBindTexture(GL_TEXTURE_2D, fbo_tex);
        g->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        g->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        g->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo_tex, 0);
        fbo_w = w;
        fbo_h = h;
    }
    dev.replay(pass, fbo, w, h);
}

// Renders offscreen and returns the pixels with the top row first. The image is empty for a bad
// size, without a context, or when `read` is false.
RgbaImage GlDevice::replay_to_image(const RenderPass &pass, int w, int h, bool read) {
    RgbaImage img;
    if (w <= 0 || h <= 0) return img;
    DeviceCurrent cur(d_.get());
    if (!cur) return img;
    auto *g = d_->f();
    d_->draw_into_fbo(*this, pass, w, h);
    if (!read) {
        // With nothing read back, this is what makes the call wait until the GPU has finished
        // drawing.
        g->glFinish();
        return img;
    }
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    img.pixels.resize(size_t(w) * h * 4);
    std::vector<uint8_t> rows(img.pixels.size());
    g->glBindFramebuffer(GL_FRAMEBUFFER, d_->fbo);
    g->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    g->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL rows start at the bottom.
    const size_t stride = size_t(w) * 4;
    // With h = 3, image row 0 comes from GL row 2 and row 2 from row 0.
    for (int y = 0; y < h; ++y) std::memcpy(img.pixels.data() + size_t(y) * stride, rows.data() + size_t(h - 1 - y) * stride, stride);
    return img;
}

// Like replay_to_image, but writes into the caller's memory, each row out_stride bytes after the
// last, and reuses one read buffer.
bool GlDevice::replay_to_opaque_bgra(const RenderPass &pass, int w, int h, uint8_t *out, size_t out_stride) {
    if (w <= 0 || h <= 0 || !out) return false;
    DeviceCurrent cur(d_.get());
    if (!cur) return false;
    auto *g = d_->f();
    d_->draw_into_fbo(*this, pass, w, h);
    const size_t stride = size_t(w) * 4;
    // The buffer only grows, so after a large picture smaller ones use its start.
    if (d_->read_rows.size() < stride * h) d_->read_rows.resize(stride * h);
    g->glBindFramebuffer(GL_FRAMEBUFFER, d_->fbo);
    g->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g->glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, d_->read_rows.data());
    g->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL rows start at the bottom; alpha is dropped as a window's framebuffer shows it.
    for (int y = 0; y < h; ++y) {
        const uint32_t *src = reinterpret_cast<const uint32_t *>(d_->read_rows.data() + size_t(h - 1 - y) * stride);
        uint32_t *dst = reinterpret_cast<uint32_t *>(out + size_t(y) * out_stride);
        // On a little-endian machine the BGRA bytes form a word with alpha on top, so the OR sets
        // alpha to 255 and keeps the color.
        for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
    }
    return true;
}

// Asks the driver how the texture is really stored. The answer stays false when the query function
// can't be found.
bool GlDevice::texture_reports_compressed(const Texture &t) {
    DeviceCurrent cur(d_.get());
    if (!cur) return false;
    auto *g = d_->f();
    g->glBindTexture(GL_TEXTURE_2D, static_cast<const GlTexture &>(t).id());
    GLint v = 0;
    // glGetTexLevelParameteriv is desktop-only: reach it through the context.
    using Fn = void (*)(GLenum, GLint, GLenum, GLint *);
    auto fn = reinterpret_cast<Fn>(d_->context.getProcAddress("glGetTexLevelParameteriv"));
    if (fn) fn(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &v);
    return v != 0;
}

// Keeps the pass and draws it at the drawable's size rounded to whole pixels, so 99.6 becomes 100.
// Without read_back, `image` is left as it was.
void GlOffscreenLayer::present(RenderPass pass) {
    last = std::move(pass);
    if (read_back) {
        image = device_->replay_to_image(last, int(drawable_width() + 0.5), int(drawable_height() + 0.5));
    } else {
        device_->replay_to_image(last, int(drawable_width() + 0.5), int(drawable_height() + 0.5), false);
    }
}

// Starts from what the context offers and turns false for good once replace_region meets a
// refusal.
bool GlDevice::reads_compressed_rows_in_place() const { return d_->compressed_storage; }

// Blocks until the GPU has executed everything issued in the device's context.
void GlDevice::finish() {
    DeviceCurrent cur(d_.get());
    if (cur) d_->f()->glFinish();
}

// Probes each object name from 1 to up_to, so objects with higher names are not counted. Names are
// common to the share group, so objects made by its other contexts count too.
GlDevice::LiveObjects GlDevice::count_live_objects(uint32_t up_to) {
    LiveObjects n;
    DeviceCurrent cur(d_.get());
    if (!cur) return n;
    auto *g = d_->f();
    for (GLuint name = 1; name <= up_to; ++name) {
        n.programs += g->glIsProgram(name) ? 1 : 0;
        n.buffers += g->glIsBuffer(name) ? 1 : 0;
        n.textures += g->glIsTexture(name) ? 1 : 0;
    }
    return n;
}

}  // namespace gpu
