/*
 * Runs a set of filter graphs in sequence for one input frame set, feeding each from global inputs
 * or from results of graphs that ran before it. A caller creates the tree and its branches, adds
 * filters and connections, and registers outputs. For each frame it then sets the inputs and
 * processes. Connections are stored as index pairs and resolved to frame pointers during the run,
 * and a processed mark on each branch keeps a connection from reading a result of an earlier run.
 * Arrays have a fixed capacity set at creation, and overfilling one throws.
 */
#include "pipeline/graph/video_graph_tree.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// --- Fixed-capacity arrays ---------------------------------------------------------------

void frame_refs_init(ArrayVideoFrameRef *a, uint32_t capacity) {
    // A zero capacity is refused here, which is what makes a branch or tree without inputs, or a
    // tree without outputs, fail at creation.
    if (capacity == 0) throw_process_error("Invalid nb frames for array video frame ref (zero)");
    a->array = new VideoFrame *[capacity]();
    a->capacity = capacity;
    a->count = 0;
}

// Also works on a record whose array was never allocated, since deleting a null pointer does
// nothing; the clean-up of half-built records relies on this.
void frame_refs_free(ArrayVideoFrameRef *a) {
    delete[] a->array;
    a->array = nullptr;
    a->capacity = a->count = 0;
}

// Drops the references only. The frames belong to others, and the capacity stays for the next run.
void frame_refs_clear(ArrayVideoFrameRef *a) {
    for (uint32_t i = 0; i < a->count; ++i) a->array[i] = nullptr;
    a->count = 0;
}

void frame_refs_append(ArrayVideoFrameRef *a, VideoFrame *frame) {
    if (a->count >= a->capacity) {
        zdebug("Not enough space to store video frame ref : max size : %u (used size : %u)\n", a->capacity, a->count);
        throw_process_error("Invalid space for array video frame");
    }
    a->array[a->count++] = frame;
}

void connections_init(ArrayTreeConnection *a, uint32_t capacity) {
    if (capacity == 0) throw_process_error("Invalid nb tree connection input zero");
    a->array = new TreeConnection[capacity];
    // Unused slots name global input 0, but readers stop at count and never reach them.
    for (uint32_t i = 0; i < capacity; ++i) a->array[i] = {kTreeGlobalInput, 0};
    a->capacity = capacity;
    a->count = 0;
}

void connections_free(ArrayTreeConnection *a) {
    delete[] a->array;
    a->array = nullptr;
    a->capacity = a->count = 0;
}

// Copies the connection and returns the slot it took, so the first append returns 0. Callers pass
// a null array for a null branch, and the check here turns that into an error.
uint32_t connections_append(ArrayTreeConnection *a, const TreeConnection *c) {
    if (!a || !c || !a->array) {
        zdebug("Can't copy tree connection (NULL)\n");
        throw_process_error("Invalid connection");
    }
    if (a->count >= a->capacity) {
        zdebug("Not enough space in array connection : max size : %u (used size : %u)\n", a->capacity, a->count);
        throw_process_error("Not enough space in array connection");
    }
    a->array[a->count] = *c;
    return a->count++;
}

void free_branch_record(VideoGraphTreeBranch *b) {
    if (!b) return;
    filter_graph_free(b->graph);
    connections_free(&b->connections);
    frame_refs_free(&b->input_frames);
    delete b;
}

// Deletes the branches stored so far, then the arrays. Only the first nb_branches slots are
// filled; a tree that failed during creation has none, so just its arrays go.
void free_tree_record(VideoGraphTree *t) {
    if (!t) return;
    if (t->branches) {
        for (uint32_t i = 0; i < t->nb_branches; ++i) free_branch_record(t->branches[i]);
        delete[] t->branches;
    }
    frame_refs_free(&t->global_inputs);
    connections_free(&t->output_connections);
    frame_refs_free(&t->output_frames);
    delete t;
}

VideoGraphTree *checked_tree(VideoGraphTree *tree) {
    if (!tree) throw_process_error("Invalid video graph tree");
    return tree;
}

VideoGraphTreeBranch *checked_branch(VideoGraphTreeBranch *branch) {
    if (!branch) throw_process_error("Invalid video graph tree branch");
    return branch;
}

// Hands on the input pointer itself without copying pixels. The output therefore lives only as
// long as the input frame, and a change made to one shows in the other.
void passthrough_process(VideoFilter *filter) {
    if (!filter->inputs || !filter->inputs[0]) throw_process_error("Invalid inputs");
    filter->output = filter->inputs[0];
}

}  // namespace

// --- Branches ------------------------------------------------------------------------

VideoGraphTreeBranch *create_video_graph_tree_branch(uint32_t max_filters, uint32_t nb_inputs) {
    VideoGraphTreeBranch *b = nullptr;
    try {
        // Value-initialised, so members not yet set up are null or zero if a later step throws and
        // the record is freed.
        b = new VideoGraphTreeBranch{};
        b->graph = filter_graph_create(max_filters, nb_inputs);
        connections_init(&b->connections, nb_inputs);
        frame_refs_init(&b->input_frames, nb_inputs);
    } catch (const std::bad_alloc &) {
        free_branch_record(b);
        zdebug("Not enough memory to allocate graph tree branch\n");
        throw;
    } catch (const std::exception &e) {
        free_branch_record(b);
        zdebug("Fail to create video graph tree branch : %s\n", e.what());
        throw;
    }
    return b;
}

// The order of connect calls sets the order of the graph's inputs: the first connection supplies
// input 0, the second input 1.
void branch_connect_global_input(VideoGraphTreeBranch *branch, uint32_t i) {
    const TreeConnection c{kTreeGlobalInput, i};
    connections_append(branch ? &branch->connections : nullptr, &c);
}

// The source node is fixed at this moment: if branch prev holds 3 nodes, {prev, 2} is stored, and
// nodes added to prev later do not move it. Add the consuming branch to the tree after prev, since
// a run goes by index and throws on a source that has not run yet.
void branch_connect_prev_branch_output(VideoGraphTree *tree, VideoGraphTreeBranch *branch, uint32_t prev) {
    checked_tree(tree);
    if (prev >= tree->nb_branches) throw_process_error("Invalid graph prev index");
    const TreeConnection c{prev, branch_get_last_filter_index(tree->branches[prev])};
    connections_append(branch ? &branch->connections : nullptr, &c);
}

uint32_t branch_add_filter(VideoGraphTreeBranch *branch, VideoFilter *filter) {
    return filter_graph_add_filter(checked_branch(branch)->graph, filter);
}

// Gives an empty branch one node, so that it has a last node for other branches and outputs to
// connect to.
void branch_add_passthrough_if_empty(VideoGraphTreeBranch *branch) {
    if (!checked_branch(branch)->graph) throw_process_error("No graph in branch");
    if (branch->graph->nb_filters != 0) return;
    VideoFilter *pass = create_filter_passthrough();
    try {
        filter_graph_add_filter(branch->graph, pass);
    } catch (...) {
        // The graph did not take the node when the add throws, so it is freed here before passing
        // the error on.
        video_filter_free(pass);
        throw;
    }
}

uint32_t branch_get_last_filter_index(VideoGraphTreeBranch *branch) {
    if (!checked_branch(branch)->graph) throw_process_error("invalid graph");
    // Without this check 0 - 1 would wrap to 4294967295 and be stored as a node index.
    if (branch->graph->nb_filters == 0) {
        zdebug("Empty graph branch\n");
        throw_process_error("Empty graph branch");
    }
    return branch->graph->nb_filters - 1;
}

void free_video_graph_tree_branch(VideoGraphTreeBranch **branch) {
    if (!branch) return;
    free_branch_record(*branch);
    *branch = nullptr;
}

// --- Trees ---------------------------------------------------------------------------

VideoGraphTree *create_video_graph_tree(uint32_t nb_branches, uint32_t nb_inputs, uint32_t nb_outputs) {
    VideoGraphTree *t = nullptr;
    try {
        // Checked before anything is allocated, so the handler below has only a null tree to
        // release.
        if (nb_branches == 0) throw_process_error("No graph");
        t = new VideoGraphTree{};
        frame_refs_init(&t->global_inputs, nb_inputs);
        t->branches = new VideoGraphTreeBranch *[nb_branches]();
        t->nb_branches_max = nb_branches;
        connections_init(&t->output_connections, nb_outputs);
        frame_refs_init(&t->output_frames, nb_outputs);
    } catch (const std::bad_alloc &) {
        free_tree_record(t);
        zdebug("Not enough memory to allocate graph tree\n");
        throw;
    } catch (const std::exception &e) {
        free_tree_record(t);
        zdebug("Fail to create video graph tree : %s\n", e.what());
        throw;
    }
    return t;
}

// Ownership passes only with the store at the end; a throw before it leaves the branch with the
// caller. A branch must not be added twice, because the tree deletes what each slot points to.
void video_graph_tree_add_branch(VideoGraphTree *tree, VideoGraphTreeBranch *branch) {
    checked_tree(tree);
    checked_branch(branch);
    if (tree->nb_branches >= tree->nb_branches_max) {
        zdebug("Not enough space to store tree branch : max size : %u (used size : %u)\n", tree->nb_branches_max,
               tree->nb_branches);
        throw_process_error("Invalid space for video graph branch");
    }
    tree->branches[tree->nb_branches++] = branch;
}

// Like a connection between branches, this fixes the node index now, so the branch should have all
// its nodes first. Several outputs may name the same branch.
uint32_t video_graph_tree_add_output_from_branch(VideoGraphTree *tree, uint32_t i) {
    checked_tree(tree);
    if (i >= tree->nb_branches) throw_process_error("Invalid graph prev index");
    const TreeConnection c{i, branch_get_last_filter_index(tree->branches[i])};
    return connections_append(&tree->output_connections, &c);
}

uint32_t video_graph_tree_add_output_from_last_branch(VideoGraphTree *tree) {
    if (checked_tree(tree)->nb_branches == 0) throw_process_error("Invalid last graph : no graph");
    return video_graph_tree_add_output_from_branch(tree, tree->nb_branches - 1);
}

// Call this before each run. Processing appends to the output list without emptying it, and relies
// on the cleared marks to tell this run's results from the last one's.
void video_graph_tree_set_input_frames(VideoGraphTree *tree, VideoFrame *const frames[], uint32_t n) {
    checked_tree(tree);
    for (uint32_t i = 0; i < tree->nb_branches; ++i) tree->branches[i]->processed = 0;
    frame_refs_clear(&tree->output_frames);
    frame_refs_clear(&tree->global_inputs);
    // The lists are already cleared at this point, so a refused call leaves the tree with no
    // inputs rather than the previous frame's.
    if (n > tree->global_inputs.capacity) {
        zdebug("ERROR : Too much input frames for graph (Nb inputs : %d ; Max nb Frames : %d)\n", int(n),
               int(tree->global_inputs.capacity));
        throw_process_error("Invalid input frames count graph tree");
    }
    // A null frames array still sets n inputs, all of them null. Fewer than the capacity is
    // accepted; a connection to an index at or past n throws during the run.
    for (uint32_t i = 0; i < n; ++i) tree->global_inputs.array[i] = frames ? frames[i] : nullptr;
    tree->global_inputs.count = n;
}

VideoFrame *video_graph_tree_get_connection_frame(VideoGraphTree *tree, const TreeConnection *connection) {
    checked_tree(tree);
    if (!connection) throw_process_error("Invalid connection");
    // The marker has to be tested before the range check, as 0xFFFFFFFF would otherwise be
    // rejected as a branch index.
    if (connection->src_graph == kTreeGlobalInput) {
        if (connection->output_index >= tree->global_inputs.count) {
            zdebug("Input frame outside array (index : %u ; Nb global frames : %u)\n", connection->output_index,
                   tree->global_inputs.count);
            throw_process_error("Invalid global frame index");
        }
        // May be null, if the caller supplied a null frame for this input.
        return tree->global_inputs.array[connection->output_index];
    }
    if (connection->src_graph >= tree->nb_branches) throw_process_error("Invalid graph index");
    VideoGraphTreeBranch *src = tree->branches[connection->src_graph];
    // A node may still hold its output from the previous frame; the mark prevents that stale
    // picture from being used.
    if (!src->processed) throw_process_error("Can't connect to unprocessed graph");
    return filter_graph_get_output_frame(src->graph, connection->output_index);
}

// For each branch, gathers the input frames, runs the graph and marks it as done, which opens its
// nodes to later branches. Outputs are collected only after the last branch, so a throw or an
// early end leaves the output list without this run's frames.
uint32_t video_graph_tree_process(VideoGraphTree *tree) {
    checked_tree(tree);
    for (uint32_t b = 0; b < tree->nb_branches; ++b) {
        VideoGraphTreeBranch *branch = tree->branches[b];
        // The list and the connections have the same capacity, so once emptied it has room for a
        // frame from each connection.
        frame_refs_clear(&branch->input_frames);
        for (uint32_t c = 0; c < branch->connections.count; ++c)
            frame_refs_append(&branch->input_frames,
                              video_graph_tree_get_connection_frame(tree, &branch->connections.array[c]));
        if (branch->input_frames.count != branch->connections.count) {
            zdebug("Inputs frames : %u != Branch connexions count : %u\n", branch->input_frames.count,
                   branch->connections.count);
            throw_process_error("Can't connect all inputs for branch processing");
        }
        filter_graph_process(branch->graph, branch->input_frames.array, branch->input_frames.count);
        // Set before the early return below, so that a query for a lost picture also looks at the
        // branch that ended the run.
        branch->processed = 1;
        // Nothing is made of a picture lost where the graph ends at one.
        if (branch->graph->ended_at_lost_picture) return 0;
    }
    for (uint32_t o = 0; o < tree->output_connections.count; ++o)
        frame_refs_append(&tree->output_frames,
                          video_graph_tree_get_connection_frame(tree, &tree->output_connections.array[o]));
    if (tree->output_frames.count != tree->output_connections.count)
        throw_process_error("Invalid output frame connections");
    return tree->output_frames.count;
}

// When several branches have a message, the one with the lowest index wins.
bool video_graph_tree_get_message(VideoGraphTree *tree, const char **text) {
    checked_tree(tree);
    for (uint32_t i = 0; i < tree->nb_branches; ++i)
        if (filter_graph_get_message(tree->branches[i]->graph, text)) return true;
    return false;
}

bool video_graph_tree_lost_picture(VideoGraphTree *tree) {
    checked_tree(tree);
    constexpr uint32_t kLost = VideoFrameError_LostPicture;
    // The flag on an input counts only when the source decodes; otherwise just the decoder nodes
    // below are asked.
    if (tree->inputs_decoded)
        for (uint32_t i = 0; i < tree->global_inputs.count; ++i)
            if (tree->global_inputs.array[i] && (tree->global_inputs.array[i]->error_flags & kLost)) return true;
    for (uint32_t i = 0; i < tree->nb_branches; ++i) {
        const VideoGraphTreeBranch *b = tree->branches[i];
        // An early end leaves later branches unprocessed, and their nodes may still carry an
        // output and error flags from an earlier frame.
        if (!b || !b->processed || !b->graph) continue;
        for (uint32_t f = 0; f < b->graph->nb_filters; ++f) {
            const VideoFilter *node = b->graph->filters[f];
            // Flags on the outputs of other node types are ignored.
            if (!node || !video_filter_is_sample_decoder(node->type)) continue;
            if (node->output && (node->output->error_flags & kLost)) return true;
        }
    }
    return false;
}

// Sets the flag on the graphs present now; a branch added afterwards does not get it, so call this
// once the tree is complete.
void video_graph_tree_end_at_lost_picture(VideoGraphTree *tree) {
    checked_tree(tree);
    for (uint32_t i = 0; i < tree->nb_branches; ++i)
        if (tree->branches[i] && tree->branches[i]->graph) tree->branches[i]->graph->end_at_lost_picture = 1;
}

// Since 0 can also be a real frame index, callers must look at ok, which has to point to a bool.
// Unlike most tree calls, a null tree is reported through ok and does not throw.
uint32_t video_graph_tree_get_input_frame_index(VideoGraphTree *tree, bool *ok) {
    *ok = false;
    if (!tree || tree->global_inputs.count == 0) {
        zdebug("Invalid no input frame tree\n");
        return 0;
    }
    if (!tree->global_inputs.array[0]) {
        zdebug("Invalid first frame input tree\n");
        return 0;
    }
    *ok = true;
    return tree->global_inputs.array[0]->frame_index;
}

void free_video_graph_tree(VideoGraphTree **tree) {
    if (!tree) return;
    free_tree_record(*tree);
    *tree = nullptr;
}

// --- Pass-through node -----------------------------------------------------------------

VideoFilter *create_filter_passthrough() {
    VideoFilter *filter = video_filter_create(VideoFilterType_Pass, 1);
    filter->process = passthrough_process;
    return filter;
}
