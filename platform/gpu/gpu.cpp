/*
 * Turns encoder calls into a list of commands that a layer can replay later, and holds the tables
 * for pixel formats and shader function names. A command buffer hands out one encoder, which
 * appends each state change and draw to its pass in call order. Commit then adds the label, clear
 * colour, vertices and pixel ratio and moves the pass to the layer. Nothing is drawn here, and the
 * vertex buffer must hold its final contents by the time of commit.
 */
#include "platform/gpu/gpu.h"

#include <algorithm>
#include <cstring>

namespace gpu {

bool pixel_format_is_compressed(PixelFormat f) {
    switch (f) {
    case PixelFormat::BC1_RGBA:
    case PixelFormat::BC3_RGBA:
    case PixelFormat::BC4_RUnorm:
    case PixelFormat::BC7_RGBAUnorm: return true;
    default: return false;
    }
}

// For compressed formats the unit is a 4x4 block, so an 8x8 BC1_RGBA image has two blocks per row,
// or 16 bytes.
uint32_t pixel_format_block_bytes(PixelFormat f) {
    switch (f) {
    case PixelFormat::R8Unorm: return 1;
    case PixelFormat::R16Unorm: return 2;
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::BGRA8Unorm: return 4;
    case PixelFormat::BC1_RGBA:
    case PixelFormat::BC4_RUnorm: return 8;
    case PixelFormat::BC3_RGBA:
    case PixelFormat::BC7_RGBAUnorm: return 16;
    }
    return 0;
}

const char *pixel_format_name(PixelFormat f) {
    switch (f) {
    case PixelFormat::RGBA8Unorm: return "RGBA8Unorm";
    case PixelFormat::R8Unorm: return "R8Unorm";
    case PixelFormat::R16Unorm: return "R16Unorm";
    case PixelFormat::BC1_RGBA: return "BC1_RGBA";
    case PixelFormat::BC3_RGBA: return "BC3_RGBA";
    case PixelFormat::BC4_RUnorm: return "BC4_RUnorm";
    case PixelFormat::BC7_RGBAUnorm: return "BC7_RGBAUnorm";
    case PixelFormat::BGRA8Unorm: return "BGRA8Unorm";
    }
    return "?";
}

const std::vector<std::string> &Library::function_names() {
    static const std::vector<std::string> names = {
        "vert_basic_copy",       "frag_fill_color",  "frag_fill_white", "frag_fill_checkerboard",
        "frag_fill_checkerboard_custom", "frag_uv_only", "frag_conv_1_tex", "frag_conv_2_tex",
        "frag_conv_3_tex",       "frag_conv_4_tex"};
    return names;
}

std::optional<Function> Library::new_function(const std::string &name, std::optional<uint8_t> constant,
                                              std::string *error) const {
    const auto &names = function_names();
    // Only the name is checked, by exact match; the constant is passed on as given.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        if (error) *error = "No function named " + name + " in the library";
        return std::nullopt;
    }
    return Function{name, constant};
}

void RenderCommandEncoder::set_render_pipeline_state(const RenderPipelineStateRef &p) {
    Command c;
    c.kind = CommandKind::SetPipeline;
    c.pipeline = p;
    pass_.commands.push_back(std::move(c));
}

void RenderCommandEncoder::set_vertex_buffer(const BufferRef &buffer, uint32_t index) {
    // The buffer is not a recorded command: the last one set serves every draw of the pass,
    // including earlier ones. Other indices are ignored.
    if (index == 0) vertex_buffer_ = buffer;
}

void RenderCommandEncoder::set_fragment_bytes(const float rgba[4], uint32_t index) {
    Command c;
    c.kind = CommandKind::SetFragmentBytes;
    c.index = index;
    // The size comes from the 16-byte member, because the array parameter is really a pointer.
    std::memcpy(c.bytes, rgba, sizeof(c.bytes));
    pass_.commands.push_back(std::move(c));
}

void RenderCommandEncoder::set_fragment_texture(const TextureRef &texture, uint32_t slot) {
    Command c;
    c.kind = CommandKind::SetFragmentTexture;
    c.index = slot;
    c.texture = texture;
    pass_.commands.push_back(std::move(c));
}

void RenderCommandEncoder::draw_triangle_strip(uint32_t start, uint32_t count) {
    Command c;
    c.kind = CommandKind::Draw;
    c.vertex_start = start;
    c.vertex_count = count;
    pass_.commands.push_back(std::move(c));
}

RenderCommandEncoder *CommandBuffer::render_command_encoder(const RenderPassDescriptor &desc) {
    if (encoder_ || !desc.drawable) return nullptr;
    encoder_ = std::make_unique<RenderCommandEncoder>();
    target_ = desc.drawable;
    std::memcpy(clear_, desc.clear_color, sizeof(clear_));
    return encoder_.get();
}

void CommandBuffer::commit() {
    if (committed_) return;
    // Set before the checks below, so a commit without an encoder or a presented drawable still
    // uses up the buffer, and a later commit does nothing.
    committed_ = true;
    if (!encoder_ || !present_ || !target_) return;
    RenderPass pass = std::move(encoder_->pass_);
    pass.command_label = label_;
    std::memcpy(pass.clear_color, clear_, sizeof(clear_));
    if (const BufferRef &vb = encoder_->vertex_buffer_) {
        const float *f = static_cast<const float *>(vb->contents());
        // Whole floats only: 64 bytes give 16 floats, four vertices of x, y, u, v.
        pass.vertices.assign(f, f + vb->length() / sizeof(float));
    }
    // The drawable holds a plain pointer, so the layer must still be alive at commit.
    Layer *layer = present_->layer();
    if (layer) {
        pass.pixel_ratio = layer->pixel_ratio();
        layer->present(std::move(pass));
    }
}

}  // namespace gpu
