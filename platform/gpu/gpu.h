#pragma once
// The drawing device of the preview, shaped after the few Metal calls the renderer makes:
// a device, a shader library whose functions take one 8-bit constant, render pipeline
// states with a blend mode, CPU-visible buffers, 2-D textures filled by region, and
// command buffers whose render passes end in a layer. Two back ends: OpenGL 3.3 core
// through Qt (gl_device.h) and a recording one for tests (recording_device.h).
//
// Everything runs on the main thread. A committed pass keeps a copy of the vertices it
// reads, so the caller may rewrite its buffer at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gpu {

enum class PixelFormat : uint32_t {
    RGBA8Unorm,
    R8Unorm,
    R16Unorm,
    BC1_RGBA,       // DXT1 blocks
    BC3_RGBA,       // DXT5 blocks
    BC4_RUnorm,     // RGTC1 blocks
    BC7_RGBAUnorm,  // BPTC blocks
    BGRA8Unorm,     // drawables only
};
// Bytes of one 4x4 block (compressed formats) or of one texel.
bool pixel_format_is_compressed(PixelFormat f);
uint32_t pixel_format_block_bytes(PixelFormat f);
const char *pixel_format_name(PixelFormat f);

// Blending of a pipeline: 0 none; 1 straight (SRC_ALPHA, ONE_MINUS_SRC_ALPHA);
// 2 premultiplied (ONE, ONE_MINUS_SRC_ALPHA); the same factors for colour and alpha.
enum class BlendMode : uint32_t { None = 0, Straight = 1, Premultiplied = 2 };

class Texture {
public:
    virtual ~Texture() = default;
    PixelFormat pixel_format() const { return format_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // Fills the region (0, 0, w, h) of level 0 from `bytes`, rows `bytes_per_row` apart
    // (for compressed formats a row is one row of 4x4 blocks). The bytes are read during
    // the call only. A region outside the texture is refused (false).
    virtual bool replace_region(uint32_t w, uint32_t h, const void *bytes, size_t bytes_per_row) = 0;

protected:
    Texture(PixelFormat f, uint32_t w, uint32_t h) : format_(f), width_(w), height_(h) {}

private:
    PixelFormat format_;
    uint32_t width_, height_;
};
using TextureRef = std::shared_ptr<Texture>;

// Shared storage: the caller writes contents() directly.
class Buffer {
public:
    explicit Buffer(size_t length) : bytes_(length) {}
    void *contents() { return bytes_.data(); }
    const void *contents() const { return bytes_.data(); }
    size_t length() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};
using BufferRef = std::shared_ptr<Buffer>;

// A function of the library, with the value of its constant at index 0 (if any).
struct Function {
    std::string name;
    std::optional<uint8_t> constant;
};

struct RenderPipelineDescriptor {
    std::string label;
    Function vertex_function;
    Function fragment_function;
    PixelFormat color_format = PixelFormat::BGRA8Unorm;
    BlendMode blend = BlendMode::None;
};

class RenderPipelineState {
public:
    virtual ~RenderPipelineState() = default;
    const RenderPipelineDescriptor &descriptor() const { return desc_; }
    const std::string &label() const { return desc_.label; }

protected:
    explicit RenderPipelineState(RenderPipelineDescriptor d) : desc_(std::move(d)) {}

private:
    RenderPipelineDescriptor desc_;
};
using RenderPipelineStateRef = std::shared_ptr<RenderPipelineState>;

class Device;

// The shader library: the vertex function "vert_basic_copy" and the fragment functions
// "frag_fill_color", "frag_fill_white", "frag_fill_checkerboard",
// "frag_fill_checkerboard_custom", "frag_uv_only", "frag_conv_1_tex" .. "frag_conv_4_tex".
class Library {
public:
    // nullopt with *error set for an unknown name.
    std::optional<Function> new_function(const std::string &name, std::optional<uint8_t> constant,
                                         std::string *error) const;
    static const std::vector<std::string> &function_names();
};

// --- Recorded commands ------------------------------------------------------------
enum class CommandKind : uint32_t { SetPipeline, SetFragmentBytes, SetFragmentTexture, Draw };

struct Command {
    CommandKind kind = CommandKind::Draw;
    RenderPipelineStateRef pipeline;  // SetPipeline
    uint32_t index = 0;               // fragment buffer (1, 2) or texture slot (0 to 3)
    float bytes[4] = {0, 0, 0, 0};    // SetFragmentBytes: one float4
    TextureRef texture;               // SetFragmentTexture (null unbinds)
    uint32_t vertex_start = 0;        // Draw: triangle strip
    uint32_t vertex_count = 0;
};

// One render pass as committed: the clear colour, the viewport, the commands and the
// vertices (x, y, u, v floats) they read, copied at commit.
struct RenderPass {
    std::string command_label, encoder_label;
    float clear_color[4] = {0, 0, 0, 1};
    double viewport_w = 0, viewport_h = 0;
    std::vector<Command> commands;
    std::vector<float> vertices;
    double pixel_ratio = 1.0;  // device pixels per point, for the checkerboard cells
};

class Drawable;
class Layer;

// Records what the renderer encodes; end_encoding closes it.
class RenderCommandEncoder {
public:
    void set_label(const std::string &l) { pass_.encoder_label = l; }
    void set_viewport(double w, double h) {
        pass_.viewport_w = w;
        pass_.viewport_h = h;
    }
    void set_render_pipeline_state(const RenderPipelineStateRef &p);
    // Index 0 only; the buffer is read at commit.
    void set_vertex_buffer(const BufferRef &buffer, uint32_t index);
    void set_fragment_bytes(const float rgba[4], uint32_t index);
    void set_fragment_texture(const TextureRef &texture, uint32_t slot);
    void draw_triangle_strip(uint32_t start, uint32_t count);
    void end_encoding() { ended_ = true; }

private:
    friend class CommandBuffer;
    RenderPass pass_;
    BufferRef vertex_buffer_;
    bool ended_ = false;
};

struct RenderPassDescriptor {
    std::shared_ptr<Drawable> drawable;
    float clear_color[4] = {0, 0, 0, 1};
};

class CommandBuffer {
public:
    void set_label(const std::string &l) { label_ = l; }
    // One pass per command buffer.
    RenderCommandEncoder *render_command_encoder(const RenderPassDescriptor &desc);
    void present_drawable(const std::shared_ptr<Drawable> &d) { present_ = d; }
    // Copies the vertices and hands the pass to the drawable's layer. Never waits.
    void commit();
    bool committed() const { return committed_; }

private:
    std::string label_;
    std::unique_ptr<RenderCommandEncoder> encoder_;
    std::shared_ptr<Drawable> target_, present_;
    float clear_[4] = {0, 0, 0, 1};
    bool committed_ = false;
};

class CommandQueue {
public:
    std::unique_ptr<CommandBuffer> command_buffer() { return std::make_unique<CommandBuffer>(); }
};

class Device {
public:
    virtual ~Device() = default;
    virtual std::string name() const = 0;
    // Whether textures of the format can be made (the compressed ones depend on the driver).
    virtual bool supports(PixelFormat f) const = 0;
    virtual TextureRef new_texture(PixelFormat f, uint32_t w, uint32_t h) = 0;
    // nullptr with *error set when a function does not compile or link.
    virtual RenderPipelineStateRef new_render_pipeline_state(const RenderPipelineDescriptor &d, std::string *error) = 0;
    BufferRef new_buffer(size_t length) { return std::make_shared<Buffer>(length); }
    std::unique_ptr<Library> new_default_library() { return std::make_unique<Library>(); }
    std::unique_ptr<CommandQueue> new_command_queue() { return std::make_unique<CommandQueue>(); }
};
using DeviceRef = std::shared_ptr<Device>;

// What the renderer draws into: the layer's next drawable, presented by the command
// buffer's commit.
class Drawable {
public:
    explicit Drawable(Layer *layer) : layer_(layer) {}
    Layer *layer() const { return layer_; }

private:
    Layer *layer_;
};

// The surface of a view: its device, its bounds in points and its drawable size in
// device pixels; receives the committed passes.
class Layer {
public:
    virtual ~Layer() = default;
    virtual DeviceRef device() const = 0;
    virtual double bounds_width() const = 0;
    virtual double bounds_height() const = 0;
    virtual double drawable_width() const = 0;
    virtual double drawable_height() const = 0;
    virtual double pixel_ratio() const { return drawable_width() > 0 && bounds_width() > 0 ? drawable_width() / bounds_width() : 1.0; }
    // nullptr when no drawable can be given now.
    virtual std::shared_ptr<Drawable> next_drawable() { return std::make_shared<Drawable>(this); }
    // The committed pass to show.
    virtual void present(RenderPass pass) = 0;
};

}  // namespace gpu
