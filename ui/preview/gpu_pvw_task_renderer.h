#pragma once
// The preview renderer: draws the frames of one task through the device of a preview
// layer. It keeps the whole preview state in one plain record (`content`), reads a frame
// through the source's frame access, converts it on the processor only when no pipeline
// draws its layout, uploads it as tiles and draws on demand: the letterbox clear, the
// background inside the picture rectangle, the picture (or a red rectangle for a frame
// that could not be read) and the crop zones with the handles of the active one.
// Main thread only; frames asked for by index are read on a worker, which alone touches
// the reading state (frame access, conversion graph and their frames) while it reads,
// and never the renderer. The draw reads none of it: what it needs of a frame is copied
// at the upload.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/probe/ff_interrupt.h"
#include "platform/core/file_identity.h"
#include "platform/gpu/gpu.h"
#include "platform/ui/weak.h"
#include "ui/preview/gpu_pvw_content.h"
#include "ui/preview/metal_tile_texture.h"

class RqTask;
class CropItem;
struct VideoFrameAccess;
struct VideoFrameAccessParams;

class GpuPvwTaskRendererDelegate : public virtual ui::WeakTarget {
public:
    // The active crop was moved or resized with the handles: an edges item (mode 2) with
    // the zone's new margins in source pixels.
    virtual void GpuPvwTaskRendererDelegate_UpdateSelectedCrop(const CropItem &crop) = 0;
};

// Mouse actions of the preview (`current_action`).
enum HapStandGpuPvwAction : uint32_t {
    HapStandGpuPvwAction_None = 0,
    HapStandGpuPvwAction_Pan = 1,
    HapStandGpuPvwAction_GizmoCrop_Move = 2,
    HapStandGpuPvwAction_GizmoCrop_ResizeTopLeft = 3,
    HapStandGpuPvwAction_GizmoCrop_ResizeTop = 4,
    HapStandGpuPvwAction_GizmoCrop_ResizeTopRight = 5,
    HapStandGpuPvwAction_GizmoCrop_ResizeLeft = 6,
    HapStandGpuPvwAction_GizmoCrop_ResizeRight = 7,
    HapStandGpuPvwAction_GizmoCrop_ResizeBottomLeft = 8,
    HapStandGpuPvwAction_GizmoCrop_ResizeBottom = 9,
    HapStandGpuPvwAction_GizmoCrop_ResizeBottomRight = 10,
};

// Zoom factors stay within these bounds.
constexpr double kGpuPvwZoomMin = 1.0 / 64.0, kGpuPvwZoomMax = 64.0;

// A zone's new margins (left, top, right margin, bottom margin) on a w x h picture: edges
// kept inside the picture and ordered, on multiples of 4 when asked, at least 4 pixels
// wide and high (the last 5 at the far edge; the whole extent of a picture under 5).
HAPStandalone_CropParamsItem gpu_pvw_zone_values(int64_t left, int64_t top, int64_t right_margin,
                                                 int64_t bottom_margin, int64_t w, int64_t h, bool multiple_4);

// A snapshot request: the frame as read, written as JPEG (format 0) or PNG (other).
struct HapStandSnapshotCreateParams {
    const char *filepath;
    uint32_t format;        // HapStandSnapshot_Format: 0 JPEG, 1 PNG
    uint32_t scaling_mode;  // HapStandSnapshot_ScalingMode: 0 same as source, 1 fit, 2 fit and pad
    uint32_t width, height;
    uint32_t jpeg_quality;
};

// What of the preview's state a snapshot is written with.
struct GpuPvwLook {
    bool use_src_alpha = true;
    uint32_t alpha_interpret = 0, video_range = 2, bg_mode = 0;
    float custom_bg_col[4] = {}, custom_checkerboard[8] = {};
};

// Pipeline of the picture pass for a frame: its name and, for each fragment texture
// slot, the frame plane bound to it (-1 for none). "unknown_pipeline" with no slot for a
// frame no pipeline draws.
struct GpuPvwPipelineChoice {
    std::string name;
    int slot_plane[4];
    uint32_t nb_slots;
};
GpuPvwPipelineChoice gpu_pvw_choose_pipeline(const VideoFrame *frame, uint32_t channel_mode, bool use_src_alpha,
                                             uint32_t alpha_interpret, uint32_t video_range);

// The picture rectangle in device coordinates; when not fitted, `offset_pan` is moved
// so the picture never uncovers one side of the view while it overflows the other.
GpuQuadCoord2DFloat gpu_pvw_content_get_video_quad(HapStandGpuPvwContent *content);

class GpuPvwTaskRenderer {
public:
    // nullptr when the vertex arrays cannot be allocated. A pipeline failure only sets
    // `error`. The layer must outlive the renderer.
    static std::unique_ptr<GpuPvwTaskRenderer> initWithView(gpu::Layer *view_layer);
    // Builds the renderer's pipelines on `device` one per pass of the main queue, so that
    // the first preview of the run finds them made rather than compiling every shader at
    // once. Once per device; nothing without one.
    static void build_pipelines_in_passes(gpu::DeviceRef device);
    ~GpuPvwTaskRenderer();
    GpuPvwTaskRenderer(const GpuPvwTaskRenderer &) = delete;
    GpuPvwTaskRenderer &operator=(const GpuPvwTaskRenderer &) = delete;

    // Binds the task. Without a frame access held, or with one opened for another file than
    // the task describes (its source read again since), its source is opened and frame 0
    // read on a worker, as any frame: the preview shows the frame once read (a large file
    // or a network share may take long), and the renderer's end gives the open up.
    void set_with_task(const RqTask &task);
    // How the source is opened (on the worker that reads; FFmpeg gives up once `stop` is
    // set, and so should a stand-in): create_video_frame_access unless set.
    std::function<VideoFrameAccess *(const VideoFrameAccessParams &, const FfStop &stop)> open_source;
    // Called on the main thread with the reason when the source could not be opened (the
    // file changed since it was described, or cannot be read): no frame of it is shown.
    std::function<void(const std::string &why)> source_unreadable;
    void refresh_vertex();
    void draw_gpu();
    void refresh_vertex_and_draw() {
        refresh_vertex();
        draw_gpu();
    }
    void set_channels_mode(uint32_t mode);
    void set_bg_mode(uint32_t mode);
    uint32_t get_channel_mode() const { return content.channel_mode_render; }
    uint32_t get_bg_mode() const { return content.bg_mode_render; }
    void set_color_letterbox(const float rgba[4]);
    void set_custom_color_bg(const float rgba[4]);
    void set_custom_check_bg_and_col1(const float col0[4], const float col1[4]);
    static GpuUint32Size get_max_texture_size() { return GpuUint32Size{256, 256}; }
    void alloc_realloc_vertex_buf_for_nb_vertex();

    // Frame path. The frame is read and converted on a worker (dispatch_async_off_main),
    // then uploaded and drawn on the main thread. While one is read only the newest
    // request waits: a drag skips the frames it has passed. The renderer's end gives up
    // the read in flight (the decode stops at its next packet) without waiting for it.
    void refresh_video_frame_for_index(uint32_t index);
    // A frame is being read or waits to be.
    bool frame_load_pending() const;
    // Runs `fn` on the main thread once the frame asked for last is shown, with no read in
    // flight: at once when it is. Otherwise it returns at once; the read of an older frame
    // is given up without waiting for it, and the frame asked for is read on a worker,
    // before any frame asked for after this call, then uploaded, and `fn` runs on the next
    // pass of the main queue. Dropped with the renderer, unless `after_end` is given: the
    // renderer's end then hands it to a worker, which reads its frame (after the read in
    // flight, if that is its frame) and calls `after_end` with it (null when it could not
    // be read) and the preview's look; a text returned is a failure, given to
    // `failed_after_end` on the main thread. The program's quit ("appWillTerminate")
    // stops those reads and drops what they would have done.
    using AfterEnd = std::function<std::string(const VideoFrame *frame, const GpuPvwLook &look)>;
    void when_frame_shown(std::function<void()> fn, AfterEnd after_end = {});
    std::function<void(const std::string &)> failed_after_end;
    // Shows the frame asked for last, holding the calling thread (tools): a read of it in
    // flight is waited for, a read of an older one is given up and the frame asked for
    // read here.
    void finish_frame_loads();
    // Uploads `content.current_scaling_frame`: on the main thread while no read is in
    // flight (the frame belongs to the reading state).
    void refresh_gpu_tex();
    void alloc_realloc_gpu_tex();
    // Loads frame n into `content` at once, giving up the reads asked for before; whether
    // the textures must be refreshed.
    bool gpu_pvw_content_load_frame(uint32_t n);
    // The source's frames come through this access from now on (owned; set_with_task has
    // one made from the task's source when none is held). A read in flight is given up.
    void set_frame_access(VideoFrameAccess *access);

    // Zoom, pan and crop handles. Points are view points from the top-left of the view.
    void set_zoom_fit();
    void center_video();
    void set_zoom_from_context_menu(int64_t index);
    int64_t get_current_zoom_index_menu() const;
    void set_zoom_plus();
    void set_zoom_moins();
    void set_zoom_plus_at_point(GpuPoint2D p);
    void set_zoom_moins_at_point(GpuPoint2D p);
    void set_zoom_mouse_scroll_to_view_point(double step, GpuPoint2D p);
    void set_zoom_mouse_scroll_center(double step);
    void act_mouse_press(GpuPoint2D p);
    void act_mouse_dragged_withShiftState_andWidthCmdState(GpuPoint2D p, bool shift, bool cmd);
    void act_mouse_release(GpuPoint2D p);
    void set_middle_mouse_press_at_point(GpuPoint2D p);
    void set_middle_mouse_dragged_at_point(GpuPoint2D p);
    void set_middle_mouse_release();
    void pan_video_with_trackpad(GpuPoint2D delta);
    bool set_space_press_state(bool pressed);
    void set_snapping_state(bool on) { content.enable_snapping = on; }
    void set_align_4_state(bool on) { content.snap_to_multiple_4 = on; }
    uint32_t get_current_action() const { return content.current_action; }
    bool is_space_press() const { return content.is_space_key_press; }
    uint32_t get_gizmo_type_from_mouse_view_pix_coord(GpuPoint2D p);
    uint32_t get_index_crop_zone_from_mouse_pos_hap_stand_gpu_pvw_content(GpuPoint2D p);
    // The current scale (view points per source pixel) and the source pixel under a point.
    double current_scale() const;
    GpuPoint2D source_pixel_at(GpuPoint2D p);
    // Zones are drawn without handles and refuse edits while this is off.
    void set_crop_edit_enabled(bool on) { crop_edit_enabled = on; }
    bool crop_edit_enabled = true;

    // Writes the frame shown, as read, into a new file (an existing one is never replaced:
    // the next free "_n" name is taken); "" on success, else the error text. The path
    // written is kept in `written_snapshot_path`. Call it from `when_frame_shown`: while a
    // frame is read, the reading state is the worker's and there is no frame to write.
    std::string create_snapshot(const HapStandSnapshotCreateParams *params);
    // The same of any frame, on any thread; `written` takes the path written.
    static std::string snapshot_of_frame(const VideoFrame *frame, const GpuPvwLook &look,
                                         const HapStandSnapshotCreateParams *params, std::string *written);
    GpuPvwLook look() const;
    std::string written_snapshot_path;

    ui::Weak<GpuPvwTaskRendererDelegate> delegateView;
    std::optional<std::string> error;  // "Failed to create ui pipeline" / "Failed to create img pipeline"
    gpu::Layer *layer = nullptr;
    gpu::DeviceRef device;
    std::unique_ptr<gpu::CommandQueue> commandQueue;
    gpu::BufferRef vertex_buf;
    ArrayGpuDrawVertexInfo arr_draw_vertex_info{nullptr, 0};
    std::vector<float> arr_vertex_edit;  // x, y, u, v per vertex, as uploaded
    std::vector<float> arr_vertex_edit_float_xyzuv;
    uint32_t nb_vertex_edit_alloc = 4;
    std::unique_ptr<MetalTileTexture> video_tex;
    bool have_video_frame_error = false;
    std::vector<gpu::RenderPipelineStateRef> arr_ui_pipelines;
    std::map<std::string, gpu::RenderPipelineStateRef> img_pipelines;
    HapStandGpuPvwContent content;

private:
    GpuPvwTaskRenderer() = default;
    struct LoadedFrame {
        uint32_t number;
        VideoFrame *demuxed, *scaled;
    };
    struct FrameLoads;
    std::shared_ptr<FrameLoads> loads_;
    // The file the access reads, when set_with_task had it opened (none for an access given
    // by set_frame_access).
    struct OpenedFile {
        std::string path;
        FileIdentity file;
    };
    std::optional<OpenedFile> opened_from_;
    // Serves the calls waiting for a frame, then the newest request; no read in flight.
    void launch_frame_load();
    void start_frame_load(uint32_t n, bool for_wait);
    void end_frame_load();
    void show_loaded_frame(const LoadedFrame &out);
    // Gives up the read in flight and drops its result. One not begun ends at once; one
    // under way stops at its next packet: `wait` waits for that (at most one decode step),
    // otherwise it ends later and false is returned.
    bool give_up_frame_load(bool wait);
    // Waiting calls are served on the next pass of the main queue.
    void serve_waits_later();
    bool frame_read_in_flight() const;
    // What the draw needs of the frame uploaded (its header, no planes).
    void keep_shown_frame(const VideoFrame *f);
    VideoFrame shown_frame_{};
    bool have_shown_frame_ = false;
    void init_pipelines();
    bool _init_ui_pipeline(gpu::Library &lib);
    bool _init_img_pipelines(gpu::Library &lib);
    gpu::RenderPipelineStateRef build_pipeline(gpu::Library &lib, const std::string &label, const std::string &fragment,
                                               std::optional<uint8_t> constant, gpu::BlendMode blend);
    void set_initial_content_data();
    void draw_background_generator(gpu::RenderCommandEncoder *enc);
    void draw_error_frame(gpu::RenderCommandEncoder *enc);
    void draw_video_frame(gpu::RenderCommandEncoder *enc);
    void draw_crop_zone(gpu::RenderCommandEncoder *enc);
    void zoom_about_point(GpuPoint2D p, double new_factor);
    void snap_move_offset(double *dx, double *dy);
    void snap_resize_point(double *x, double *y);
    void apply_zone_edit(double x, double y, bool move);
};
