/*
 * Builds, runs and frees linear chains of filter nodes. A node is created with empty slots, gets
 * its callbacks from its own creation function and is then appended to a graph, which frees it in
 * the end. A run resets the graph's message, stores and checks the inputs, then calls the nodes in
 * order, handing each output pointer on without copying the frame. Problems reach the caller as an
 * exception, as message text or, when the owner asked for it, as an early end with no output.
 */
#include "media/video_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/core/errors.h"
#include "platform/core/log.h"

// The record is value-initialised, so the callbacks, priv_data and output start null and the
// message empty. video_filter_free therefore works on a node whose creation function has not set
// destroy yet.
VideoFilter *video_filter_create(VideoFilterType type, uint32_t nb_inputs) {
    if (nb_inputs == 0) throw_process_error("Zero input filter");
    auto *filter = new VideoFilter{};
    filter->type = type;
    filter->nb_inputs = nb_inputs;
    try {
        filter->inputs = new VideoFrame *[nb_inputs]();
    } catch (...) {
        delete filter;
        throw;
    }
    return filter;
}

bool video_filter_is_sample_decoder(VideoFilterType type) {
    return type == VideoFilterType_HapDecode || type == VideoFilterType_FfmpegDecode ||
           type == VideoFilterType_NotchLcDecode;
}

void video_filter_free(VideoFilter *filter) {
    if (!filter) return;
    // destroy may still look at the input slots, so they go after it.
    if (filter->destroy) filter->destroy(filter);
    delete[] filter->inputs;
    delete filter;
}

// A count of 0 leaves its array null. With no nodes and one input the graph is a plain
// pass-through, see filter_graph_process.
FilterGraph *filter_graph_create(uint32_t nb_filters_max, uint32_t nb_inputs) {
    auto *graph = new FilterGraph{};
    try {
        if (nb_filters_max) graph->filters = new VideoFilter *[nb_filters_max]();
        if (nb_inputs) graph->inputs = new VideoFrame *[nb_inputs]();
    } catch (...) {
        // Whichever allocation failed, filters is either null or a complete array here, and
        // delete[] accepts both.
        delete[] graph->filters;
        delete graph;
        throw;
    }
    graph->nb_filters_max = nb_filters_max;
    graph->nb_inputs = nb_inputs;
    return graph;
}

// The array is never grown, so nb_filters_max is a hard limit: with room for 3, the calls return
// 0, 1 and 2 and the fourth throws.
uint32_t filter_graph_add_filter(FilterGraph *graph, VideoFilter *filter) {
    if (!graph) throw_process_error("No filter graph");
    if (graph->nb_filters >= graph->nb_filters_max) {
        zdebug("Invalid nb filter (%u found), %u already store\n", graph->nb_filters, graph->nb_filters_max);
        throw_process_error("Not enough space in filter graph");
    }
    graph->filters[graph->nb_filters] = filter;
    return graph->nb_filters++;
}

uint32_t filter_graph_add_filter_or_free(FilterGraph *graph, VideoFilter *filter) {
    try {
        return filter_graph_add_filter(graph, filter);
    } catch (...) {
        video_filter_free(filter);
        throw;
    }
}

void filter_graph_free(FilterGraph *graph) {
    if (!graph) return;
    // Each entry is freed once per position, so a node must be added to one graph only, and only
    // once.
    for (uint32_t i = 0; i < graph->nb_filters; ++i) video_filter_free(graph->filters[i]);
    delete[] graph->filters;
    delete[] graph->inputs;
    delete graph;
}

namespace {

// Text longer than 255 characters is cut to leave room for the NUL. The "%s" keeps percent signs
// in an error text from being taken as format directives.
void set_message(char (&dst)[kVideoFilterMessageSize], const char *text) { snprintf(dst, sizeof(dst), "%s", text); }

// Logs the failure and passes it on with a bare throw, which keeps the exception's real type;
// filter_graph_process needs that to pick out ProcessError.
void run_filter(VideoFilter *filter) {
    try {
        filter->process(filter);
    } catch (const std::bad_alloc &) {
        zdebug("Fail to process filter : OOM\n");
        throw;
    } catch (const std::runtime_error &e) {
        zdebug("Fail to process filter : %s\n", e.what());
        throw;
    }
}

bool lost_at_decode(const VideoFilter *filter) {
    return video_filter_is_sample_decoder(filter->type) && filter->output &&
           (filter->output->error_flags & VideoFrameError_LostPicture);
}

}  // namespace

void filter_graph_process(FilterGraph *graph, VideoFrame *inputs[], uint32_t count) {
    if (!graph) throw_process_error("No filter graph");
    // Cleared before the inputs are looked at, so a run that throws early cannot leave the
    // previous run's text behind. The nodes' own messages are not cleared here.
    graph->message[0] = '\0';
    graph->ended_at_lost_picture = 0;
    if (!inputs) count = 0;

    if (graph->nb_filters == 0) {
        if (graph->nb_inputs == 0) {
            graph->output = nullptr;
            return;
        }
        VideoFrame *first = count ? inputs[0] : nullptr;
        graph->inputs[0] = first;
        for (uint32_t i = 1; i < graph->nb_inputs; ++i) graph->inputs[i] = nullptr;
        if (first && first->error_flags) {
            // A frame that could not be read is a failure with or without nodes.
            if (first->error_flags & VideoFrameError_ReadFailed)
                throw_process_errorf("Fail to read frame : %u", first->frame_index);
            set_message(graph->message,
                        first->error_flags == VideoFrameError_Gap ? kVideoFrameGapText : "Corrupt input frame");
            zdebug("WARNING : Input : 0 is corrupt\n");
        }
        graph->output = first;
        return;
    }

    // With 3 frames given to a graph of 2 inputs, n is 2 and the third is not even checked for a
    // failed read.
    const uint32_t n = std::min(count, graph->nb_inputs);
    // A frame counts as a gap only when that is its sole flag. If input 0 has a gap and input 1 is
    // corrupt, both become true and the corrupt text wins, because it is tested first below.
    bool corrupt = false, gap = false;
    for (uint32_t i = 0; i < n; ++i) {
        VideoFrame *frame = inputs[i];
        graph->inputs[i] = frame;
        if (!frame || !frame->error_flags) continue;
        if (frame->error_flags & VideoFrameError_ReadFailed)
            throw_process_errorf("Fail to read frame : %u", frame->frame_index);
        zdebug("WARNING : Input : %u is corrupt\n", i);
        (frame->error_flags == VideoFrameError_Gap ? gap : corrupt) = true;
    }
    // Slots not given this run must not keep last run's (possibly freed) frames.
    for (uint32_t i = n; i < graph->nb_inputs; ++i) graph->inputs[i] = nullptr;
    if (corrupt)
        set_message(graph->message, "Corrupt input frame");
    else if (gap)
        set_message(graph->message, kVideoFrameGapText);

    for (uint32_t f = 0; f < graph->nb_filters; ++f) {
        VideoFilter *filter = graph->filters[f];
        if (f == 0) {
            // Only the slots both sides have are filled: a first node with 2 slots in a graph with
            // 1 input gets slot 0, and slot 1 keeps what it held.
            const uint32_t m = std::min(filter->nb_inputs, graph->nb_inputs);
            for (uint32_t i = 0; i < m; ++i) filter->inputs[i] = graph->inputs[i];
        } else if (filter->nb_inputs > 0) {
            // Read again on every run, after the previous node has finished, so a node may replace
            // its output frame while processing. Slots from 1 up are not touched by this loop.
            filter->inputs[0] = graph->filters[f - 1]->output;
        }
        try {
            run_filter(filter);
        } catch (const ProcessError &e) {
            // A decoder that refuses a damaged sample (the Notch LC one) flags its output
            // before it throws: the picture is lost, not the run.
            if (!graph->end_at_lost_picture || !lost_at_decode(filter)) throw;
            set_message(graph->message, e.what());
            // One trailing newline is dropped, so "bad sample\n" is kept as "bad sample". The
            // length test covers an empty text.
            const size_t n = strlen(graph->message);
            if (n > 0 && graph->message[n - 1] == '\n') graph->message[n - 1] = '\0';
            graph->output = nullptr;
            graph->ended_at_lost_picture = 1;
            return;
        }
        // The decoder returned normally but flagged its output. No text is set here, so the
        // graph's message stays as the input check left it.
        if (graph->end_at_lost_picture && lost_at_decode(filter)) {
            graph->output = nullptr;
            graph->ended_at_lost_picture = 1;
            return;
        }
    }
    graph->output = graph->filters[graph->nb_filters - 1]->output;
}

VideoFrame *filter_graph_get_output_frame(FilterGraph *graph, uint32_t index) {
    if (!graph) throw_process_error("No filter graph");
    if (index >= graph->nb_filters) throw_process_error("Invalid filter index");
    VideoFrame *out = graph->filters[index]->output;
    if (!out) throw_process_error("Invalid output frame graph filter");
    return out;
}

// The text returned points into the graph or node record, so copy it if it must outlive the next
// run or the graph. On false, *text is not written.
bool filter_graph_get_message(FilterGraph *graph, const char **text) {
    if (!graph) throw_process_error("No filter graph");
    if (graph->message[0]) {
        *text = graph->message;
        return true;
    }
    for (uint32_t i = 0; i < graph->nb_filters; ++i) {
        if (graph->filters[i]->message[0]) {
            *text = graph->filters[i]->message;
            return true;
        }
    }
    return false;
}
