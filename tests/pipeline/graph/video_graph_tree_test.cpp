/*
 * Drives the video graph tree with stub nodes that do no picture work: each writes its tag as the
 * frame index of its output and logs its run, so routing and run order can be read as small
 * integers. Most tests take one path: create a tree with fixed capacities, connect and fill
 * branches, hand them to the tree, choose outputs, set the input frames, then process. The results
 * are read back from the shared log, the indices a node saw and the tree's output frames. Refused
 * calls are compared by their message text through error_of.
 */
#include "pipeline/graph/video_graph_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media/error_of.h"

namespace {

using mediatest::error_of;

// A node that stamps its output with its tag and the frame index it received, and
// records runs and destructions in a shared log.
struct TagLog {
    // Tags in the order the nodes ran, across all branches sharing the log. Nodes only append, so
    // a test that processes twice clears it between runs.
    std::vector<int> runs;
    // Kept here and not in TagData, because tag_destroy deletes the node's data and the count must
    // still be readable once the tree is gone.
    int destroyed = 0;
};

// State of one stub node, allocated by tag_node and deleted by tag_destroy. The output frame is
// embedded, so the node's output pointer stays valid exactly as long as this object.
struct TagData {
    VideoFrame out;
    int tag;
    TagLog *log;
    std::vector<uint32_t> seen;  // frame index of every input slot, last run
};

void tag_process(VideoFilter *f) {
    auto *d = static_cast<TagData *>(f->priv_data);
    d->seen.clear();
    // An unfilled slot is stored as 0xFFFFFFFF, an index the tests do not use, so a missing input
    // cannot pass for frame 0.
    for (uint32_t i = 0; i < f->nb_inputs; ++i) d->seen.push_back(f->inputs[i] ? f->inputs[i]->frame_index : ~0u);
    // The incoming index is replaced by the tag, so a node downstream sees who fed it: a node fed
    // by tag 5 records 5.
    d->out.frame_index = uint32_t(d->tag);
    d->log->runs.push_back(d->tag);
}

// Reaches the log through the data it is about to delete, so the log must outlive the tree. The
// tests declare the TagLog before the Tree for that reason, since locals are destroyed in reverse
// order.
void tag_destroy(VideoFilter *f) {
    auto *d = static_cast<TagData *>(f->priv_data);
    d->log->destroyed++;
    delete d;
}

// Builds a stub with the type Scale, which does not count as a sample decoder. The tests on lost
// pictures overwrite the type afterwards while keeping the same stub behaviour. Once added to a
// branch, the node is destroyed along with the tree.
VideoFilter *tag_node(int tag, TagLog *log, uint32_t nb_inputs = 1) {
    VideoFilter *f = video_filter_create(VideoFilterType_Scale, nb_inputs);
    auto *d = new TagData{};
    video_frame_init(&d->out);
    d->tag = tag;
    d->log = log;
    f->priv_data = d;
    f->output = &d->out;
    f->process = tag_process;
    f->destroy = tag_destroy;
    return f;
}

// Frees the tree at the end of the scope, also when a refused call throws out of the lambda that
// holds it.
struct Tree {
    VideoGraphTree *t;
    explicit Tree(VideoGraphTree *t) : t(t) {}
    ~Tree() { free_video_graph_tree(&t); }
};

// The tree is given pointers to frames, so a test keeps the returned frame in a local that lives
// through processing.
VideoFrame input_frame(uint32_t index) {
    VideoFrame f;
    video_frame_init(&f);
    f.frame_index = index;
    return f;
}

// The multicrop shape: decode branch, then one branch per crop item fed by it.
TEST(VideoGraphTree, MulticropShapeRunsBranchesInOrderAndOutputsPerItem) {
    TagLog log;
    // Room for three branches, one global input and two outputs: the decode branch plus two items,
    // each item giving one output.
    Tree tree(create_video_graph_tree(3, 1, 2));
    VideoGraphTreeBranch *decode = create_video_graph_tree_branch(4, 1);
    branch_connect_global_input(decode, 0);
    branch_add_passthrough_if_empty(decode);
    branch_add_passthrough_if_empty(decode);  // already holds a node: nothing added
    EXPECT_EQ(decode->graph->nb_filters, 1u);
    video_graph_tree_add_branch(tree.t, decode);
    for (int item = 0; item < 2; ++item) {
        VideoGraphTreeBranch *b = create_video_graph_tree_branch(5, 1);
        // Index 0 names the decode branch for both items, so the second item is fed by it too and
        // does not chain onto the first.
        branch_connect_prev_branch_output(tree.t, b, 0);
        // The value returned is the node's position within its own branch, so numbering starts
        // again at 0 for each item.
        EXPECT_EQ(branch_add_filter(b, tag_node(10 + item, &log)), 0u);
        EXPECT_EQ(branch_add_filter(b, tag_node(20 + item, &log)), 1u);
        video_graph_tree_add_branch(tree.t, b);
        EXPECT_EQ(video_graph_tree_add_output_from_last_branch(tree.t), uint32_t(item));
    }
    // Two frames through one tree show that it can be reused, provided the input frames are set
    // again before each run.
    for (uint32_t frame = 7; frame < 9; ++frame) {
        SCOPED_TRACE(frame);
        log.runs.clear();
        VideoFrame in = input_frame(frame);
        VideoFrame *inputs[] = {&in};
        video_graph_tree_set_input_frames(tree.t, inputs, 1);
        ASSERT_EQ(video_graph_tree_process(tree.t), 2u);
        // A branch finishes before the next one starts: item 0 runs 10 then 20, then item 1 runs
        // 11 then 21. The last node of a branch supplies its output, hence 20 and 21 below.
        EXPECT_EQ(log.runs, (std::vector<int>{10, 20, 11, 21}));
        EXPECT_EQ(tree.t->output_frames.array[0]->frame_index, 20u);
        EXPECT_EQ(tree.t->output_frames.array[1]->frame_index, 21u);
        // The pass-through hands the caller's frame itself to every item branch.
        EXPECT_EQ(tree.t->branches[0]->graph->output, &in);
        const auto *first = static_cast<TagData *>(tree.t->branches[1]->graph->filters[0]->priv_data);
        EXPECT_EQ(first->seen, std::vector<uint32_t>{frame});
        bool ok = false;
        EXPECT_EQ(video_graph_tree_get_input_frame_index(tree.t, &ok), frame);
        EXPECT_TRUE(ok);
    }
    const char *text = nullptr;
    EXPECT_FALSE(video_graph_tree_get_message(tree.t, &text));
    // All messages are empty so far, which is why the query above returns false. Writing into the
    // last node of the last branch shows that the search reaches that far.
    tree.t->branches[2]->graph->filters[1]->message[0] = 'x';
    tree.t->branches[2]->graph->filters[1]->message[1] = '\0';
    ASSERT_TRUE(video_graph_tree_get_message(tree.t, &text));
    EXPECT_STREQ(text, "x");
}

TEST(VideoGraphTree, OutputOrderIsTheOrderOfAdding) {
    TagLog log;
    Tree tree(create_video_graph_tree(3, 1, 2));
    for (int b = 0; b < 3; ++b) {
        VideoGraphTreeBranch *branch = create_video_graph_tree_branch(1, 1);
        branch_connect_global_input(branch, 0);
        branch_add_filter(branch, tag_node(b, &log));
        video_graph_tree_add_branch(tree.t, branch);
    }
    // The return value is the output's slot, not the branch index: branch 2 takes slot 0 and
    // branch 1 slot 1, so the output frames carry tags 2 and 1.
    EXPECT_EQ(video_graph_tree_add_output_from_branch(tree.t, 2), 0u);
    EXPECT_EQ(video_graph_tree_add_output_from_branch(tree.t, 1), 1u);
    VideoFrame in = input_frame(0);
    VideoFrame *inputs[] = {&in};
    video_graph_tree_set_input_frames(tree.t, inputs, 1);
    ASSERT_EQ(video_graph_tree_process(tree.t), 2u);
    EXPECT_EQ(tree.t->output_frames.array[0]->frame_index, 2u);
    EXPECT_EQ(tree.t->output_frames.array[1]->frame_index, 1u);
}

TEST(VideoGraphTree, TwoInputBranchTakesConnectionsInOrder) {
    TagLog log;
    Tree tree(create_video_graph_tree(2, 2, 1));
    VideoGraphTreeBranch *first = create_video_graph_tree_branch(1, 1);
    // Takes the second global frame, so this branch's node must see 200, not 100.
    branch_connect_global_input(first, 1);
    branch_add_filter(first, tag_node(5, &log));
    video_graph_tree_add_branch(tree.t, first);
    VideoGraphTreeBranch *second = create_video_graph_tree_branch(1, 2);
    // Connections fill the node's input slots in the order they are made. The first branch's
    // output (tag 5) becomes slot 0 and global frame 0 (index 100) slot 1, which gives {5, 100}.
    // The node is created with two inputs to match.
    branch_connect_prev_branch_output(tree.t, second, 0);
    branch_connect_global_input(second, 0);
    branch_add_filter(second, tag_node(6, &log, 2));
    video_graph_tree_add_branch(tree.t, second);
    video_graph_tree_add_output_from_last_branch(tree.t);
    VideoFrame a = input_frame(100), b = input_frame(200);
    VideoFrame *inputs[] = {&a, &b};
    video_graph_tree_set_input_frames(tree.t, inputs, 2);
    ASSERT_EQ(video_graph_tree_process(tree.t), 1u);
    EXPECT_EQ(static_cast<TagData *>(first->graph->filters[0]->priv_data)->seen, std::vector<uint32_t>{200});
    EXPECT_EQ(static_cast<TagData *>(second->graph->filters[0]->priv_data)->seen, (std::vector<uint32_t>{5, 100}));
}

// Every refused call of the tree and its branches, with its message.
TEST(VideoGraphTree, RefusedCallsThrowTheirMessages) {
    TagLog log;
    // One refused call: run must end in a ProcessError whose text equals message. The name only
    // labels the trace.
    struct Case {
        const char *name;
        const char *message;
        std::function<void()> run;
    };
    // A tree of two branches: branch 0 holds one node, branch 1 none.
    auto build = [&log](uint32_t inputs = 1) {
        // Both branch places and the single output place are sized so that one more add is
        // refused. Branch 1 is left without node or connection, and the cases that need it to run
        // complete it themselves. The caller owns the returned tree.
        VideoGraphTree *t = create_video_graph_tree(2, inputs, 1);
        VideoGraphTreeBranch *b0 = create_video_graph_tree_branch(2, 1);
        branch_connect_global_input(b0, 0);
        branch_add_filter(b0, tag_node(0, &log));
        video_graph_tree_add_branch(t, b0);
        video_graph_tree_add_branch(t, create_video_graph_tree_branch(2, 1));
        return t;
    };
    // The input outlives every run of the cases (a second run reads it again).
    VideoFrame in = input_frame(3);
    // The array holds two entries so that a case may offer two frames; n is the count announced to
    // the tree.
    auto run_once = [&in](VideoGraphTree *t, uint32_t n = 1) {
        VideoFrame *inputs[] = {&in, &in};
        video_graph_tree_set_input_frames(t, inputs, n);
        video_graph_tree_process(t);
    };
    const Case cases[] = {
        {"no branch", "No graph", [] { create_video_graph_tree(0, 1, 1); }},
        {"no input", "Invalid nb frames for array video frame ref (zero)", [] { create_video_graph_tree(1, 0, 1); }},
        {"no output", "Invalid nb tree connection input zero", [] { create_video_graph_tree(1, 1, 0); }},
        {"branch without input", "Invalid nb tree connection input zero", [] { create_video_graph_tree_branch(1, 0); }},
        {"prev index equal to count", "Invalid graph prev index",
         [&] {
             // The tree holds two branches, so 0 and 1 are valid and 2 is the first index refused.
             Tree t(build());
             VideoGraphTreeBranch *b = create_video_graph_tree_branch(1, 1);
             // The error is caught here because the branch was never handed to the tree and has to
             // be freed first; its text is then thrown again for the outer check. Had nothing been
             // refused, the text would be empty and the comparison would fail.
             std::string e = error_of([&] { branch_connect_prev_branch_output(t.t, b, 2); });
             free_video_graph_tree_branch(&b);
             throw ProcessError(e);
         }},
        {"output from an empty last branch", "Empty graph branch",
         [&] {
             Tree t(build());
             video_graph_tree_add_output_from_last_branch(t.t);
         }},
        {"output from a tree without branch", "Invalid last graph : no graph",
         [] {
             Tree t(create_video_graph_tree(1, 1, 1));
             video_graph_tree_add_output_from_last_branch(t.t);
         }},
        {"output beyond capacity", "Not enough space in array connection",
         [&] {
             Tree t(build());
             // Fills the tree's only output place; the same call again finds no room.
             video_graph_tree_add_output_from_branch(t.t, 0);
             video_graph_tree_add_output_from_branch(t.t, 0);
         }},
        {"connection beyond capacity", "Not enough space in array connection",
         [] {
             VideoGraphTreeBranch *b = create_video_graph_tree_branch(1, 1);
             branch_connect_global_input(b, 0);
             std::string e = error_of([&] { branch_connect_global_input(b, 1); });
             free_video_graph_tree_branch(&b);
             throw ProcessError(e);
         }},
        {"branch beyond capacity", "Invalid space for video graph branch",
         [&] {
             Tree t(build());
             VideoGraphTreeBranch *b = create_video_graph_tree_branch(1, 1);
             std::string e = error_of([&] { video_graph_tree_add_branch(t.t, b); });
             free_video_graph_tree_branch(&b);  // refused: still ours
             throw ProcessError(e);
         }},
        {"too many input frames", "Invalid input frames count graph tree",
         [&] {
             Tree t(build());
             // Two frames are offered to a tree created for one input.
             run_once(t.t, 2);
         }},
        {"global input index equal to count", "Invalid global frame index",
         [&] {
             // The tree has room for two inputs but receives one frame. Connecting to index 1 is
             // accepted, and the refusal comes during processing, where the index is checked
             // against the frames actually given.
             Tree t(build(2));
             branch_connect_global_input(t.t->branches[1], 1);
             branch_add_filter(t.t->branches[1], tag_node(1, &log));
             run_once(t.t, 1);
         }},
        {"connection to a later branch", "Can't connect to unprocessed graph",
         [&] {
             Tree t(build());
             branch_add_filter(t.t->branches[1], tag_node(1, &log));
             // Redirects branch 0's only connection to branch 1. Branches run in the order they
             // were added, so branch 1 has no output yet when branch 0 asks for it.
             t.t->branches[0]->connections.array[0] = {1, 0};
             run_once(t.t);
         }},
        {"running twice without new inputs", "Invalid space for array video frame",
         [&] {
             Tree t(build());
             video_graph_tree_add_output_from_branch(t.t, 0);
             t.t->branches[1]->connections.count = 0;
             branch_connect_global_input(t.t->branches[1], 0);
             branch_add_filter(t.t->branches[1], tag_node(1, &log));
             run_once(t.t);
             // The run before this one completes and leaves its output frame in the tree's array.
             // Without a new call to set the inputs there is no room for another, so this second
             // run is refused.
             video_graph_tree_process(t.t);
         }},
        {"node without output", "Invalid output frame graph filter",
         [&] {
             Tree t(build());
             // With the pointer cleared and process replaced by a function that does nothing, no
             // output exists after the node runs. Destruction still works, since tag_destroy goes
             // through priv_data and not through the output.
             t.t->branches[0]->graph->filters[0]->output = nullptr;
             video_graph_tree_add_output_from_branch(t.t, 0);
             t.t->branches[0]->graph->filters[0]->process = [](VideoFilter *) {};
             branch_connect_global_input(t.t->branches[1], 0);
             branch_add_filter(t.t->branches[1], tag_node(1, &log));
             run_once(t.t);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.run), c.message);
    }
}

TEST(VideoGraphTree, PrintsIndexAndCountOfABadGlobalInput) {
    TagLog log;
    Tree tree(create_video_graph_tree(1, 2, 1));
    VideoGraphTreeBranch *b = create_video_graph_tree_branch(1, 1);
    branch_connect_global_input(b, 1);
    branch_add_filter(b, tag_node(0, &log));
    video_graph_tree_add_branch(tree.t, b);
    VideoFrame in = input_frame(0);
    VideoFrame *inputs[] = {&in};
    // One frame for a tree of two inputs, so the connection to index 1 points just past the frames
    // given.
    video_graph_tree_set_input_frames(tree.t, inputs, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(error_of([&] { video_graph_tree_process(tree.t); }), "Invalid global frame index");
    // The line is printed in addition to the exception. Indices count from 0, so index 1 with a
    // count of 1 is the first one outside.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Input frame outside array (index : 1 ; Nb global frames : 1)\n");
}

TEST(VideoGraphTree, FreeingDestroysEveryNodeOnceAndLeavesInputs) {
    TagLog log;
    VideoFrame *in = video_frame_new();
    {
        // The inner scope makes the tree's destructor run before the counts are checked, while the
        // log and the input frame are still alive.
        Tree tree(create_video_graph_tree(2, 1, 1));
        for (int b = 0; b < 2; ++b) {
            VideoGraphTreeBranch *branch = create_video_graph_tree_branch(3, 1);
            // The first branch reads the caller's frame and the second reads the first one's
            // output, so freeing also covers branches that refer to each other's frames.
            if (b == 0)
                branch_connect_global_input(branch, 0);
            else
                branch_connect_prev_branch_output(tree.t, branch, 0);
            for (int n = 0; n < 3; ++n) branch_add_filter(branch, tag_node(n, &log));
            video_graph_tree_add_branch(tree.t, branch);
        }
        video_graph_tree_add_output_from_last_branch(tree.t);
        video_graph_tree_set_input_frames(tree.t, &in, 1);
        video_graph_tree_process(tree.t);
    }
    // Two branches of three nodes each make six; a node missed or destroyed twice would change the
    // count.
    EXPECT_EQ(log.destroyed, 6);
    EXPECT_EQ(in->frame_index, 0u);  // still ours and alive
    video_frame_destroy(&in);
    VideoGraphTree *null_tree = nullptr;
    // Both kinds of null must be accepted: a pointer to a null tree and a null pointer itself.
    free_video_graph_tree(&null_tree);
    free_video_graph_tree(nullptr);
}

TEST(VideoGraphTree, InputFrameIndexQueriesWithoutInput) {
    Tree tree(create_video_graph_tree(1, 1, 1));
    // Starts as true so that the check below proves the call wrote false. The flag is needed
    // because the returned 0 is also a valid frame index.
    bool ok = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(video_graph_tree_get_input_frame_index(tree.t, &ok), 0u);
    EXPECT_FALSE(ok);
    // One frame is counted but its pointer is null, a different refusal from having no frame at
    // all, with its own printed line.
    VideoFrame *none[] = {nullptr};
    video_graph_tree_set_input_frames(tree.t, none, 1);
    EXPECT_EQ(video_graph_tree_get_input_frame_index(tree.t, &ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid no input frame tree\nInvalid first frame input tree\n");
}

// A picture is lost when a sample decoder flags its output, or when the source decoded the
// frame itself and flagged it; an input flagged by a reader that does not decode (a short raw
// sample keeps what it holds) and a flag from any other node lose nothing.
TEST(VideoGraphTree, LostPictureComesFromADecodeNodeOrADecodingSource) {
    // The node flags go on the stub's output and the input flags on the caller's frame, while
    // inputs_decoded tells the tree whether the source decoded that frame itself. The same flag
    // can therefore give opposite results: a corrupt input loses the picture with inputs_decoded
    // at 1 but not at 0.
    const struct {
        const char *name;
        VideoFilterType node;
        uint32_t node_flags, input_flags;
        uint8_t inputs_decoded;
        bool lost;
    } cases[] = {
        {"clean", VideoFilterType_FfmpegDecode, 0, 0, 1, false},
        {"HAP decode flagged", VideoFilterType_HapDecode, VideoFrameError_Corrupt, 0, 0, true},
        {"FFmpeg decode flagged", VideoFilterType_FfmpegDecode, VideoFrameError_InvalidPixFmt, 0, 0, true},
        {"scale flagged", VideoFilterType_Scale, VideoFrameError_Corrupt, 0, 1, false},
        {"reader's input flagged", VideoFilterType_Scale, 0, VideoFrameError_Corrupt, 0, false},
        {"decoding source's input flagged", VideoFilterType_Scale, 0, VideoFrameError_Corrupt, 1, true},
        {"decoding source's input, other flag", VideoFilterType_Scale, 0, VideoFrameError_InvalidResolution, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TagLog log;
        Tree tree(create_video_graph_tree(1, 1, 1));
        tree.t->inputs_decoded = c.inputs_decoded;
        VideoGraphTreeBranch *b = create_video_graph_tree_branch(1, 1);
        branch_connect_global_input(b, 0);
        VideoFilter *node = tag_node(1, &log);
        // Only the type changes; process is still the stub's, so any difference between the cases
        // comes from how the tree judges the type and the flags.
        node->type = c.node;
        branch_add_filter(b, node);
        video_graph_tree_add_branch(tree.t, b);
        video_graph_tree_add_output_from_last_branch(tree.t);
        VideoFrame in = input_frame(3);
        in.error_flags = c.input_flags;
        VideoFrame *inputs[] = {&in};
        video_graph_tree_set_input_frames(tree.t, inputs, 1);
        testing::internal::CaptureStdout();
        video_graph_tree_process(tree.t);
        testing::internal::GetCapturedStdout();
        // Set after processing, so the run itself sees a clean output and the query below has to
        // read the node's flags at the time it is asked.
        static_cast<TagData *>(node->priv_data)->out.error_flags = c.node_flags;
        EXPECT_EQ(video_graph_tree_lost_picture(tree.t), c.lost);
    }
}

// A sample decoder that refuses a damaged sample flags its output, then throws (the Notch LC
// one): where the graph ends at a lost picture, the picture is lost with the throw's text as
// the message, and the nodes after it do not run. Any other throw passes on: an unflagged
// one, one from a node that decodes no samples, or one where the graph does not end there.
TEST(VideoGraphTree, ADecoderThrowOverAFlaggedOutputLosesThePicture) {
    // A picture counts as lost only when three things hold together: a sample decoder's type, a
    // flag that marks damage, and a graph told to end there. The read failure row shows that not
    // just any flag on a decoder will do.
    const struct {
        const char *name;
        VideoFilterType node;
        uint32_t flags;
        bool end_at_lost;
        bool lost;
    } cases[] = {
        {"Notch LC flagged", VideoFilterType_NotchLcDecode, VideoFrameError_Corrupt, true, true},
        {"FFmpeg decode flagged", VideoFilterType_FfmpegDecode, VideoFrameError_Corrupt, true, true},
        {"Notch LC unflagged", VideoFilterType_NotchLcDecode, 0, true, false},
        {"Notch LC read failed", VideoFilterType_NotchLcDecode, VideoFrameError_ReadFailed, true, false},
        {"scale flagged", VideoFilterType_Scale, VideoFrameError_Corrupt, true, false},
        {"not ending at lost pictures", VideoFilterType_NotchLcDecode, VideoFrameError_Corrupt, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TagLog log;
        Tree tree(create_video_graph_tree(1, 1, 1));
        VideoGraphTreeBranch *b = create_video_graph_tree_branch(2, 1);
        branch_connect_global_input(b, 0);
        VideoFilter *decoder = tag_node(1, &log);
        decoder->type = c.node;
        // Set before processing, because the flag must already be there when the node throws.
        // tag_process writes only the frame index, so the flag survives it.
        static_cast<TagData *>(decoder->priv_data)->out.error_flags = c.flags;
        // Logs the run before throwing, so the log shows that the decoder was reached. The text
        // ends in a newline on purpose: the checks below differ in whether it is kept.
        decoder->process = [](VideoFilter *f) {
            tag_process(f);
            throw_process_error("Texture width != width unsupported\n");
        };
        branch_add_filter(b, decoder);
        // Must never run: the log is expected to hold tag 1 alone, whether the throw is absorbed
        // or passed on.
        branch_add_filter(b, tag_node(2, &log));
        video_graph_tree_add_branch(tree.t, b);
        video_graph_tree_add_output_from_last_branch(tree.t);
        if (c.end_at_lost) video_graph_tree_end_at_lost_picture(tree.t);
        VideoFrame in = input_frame(3);
        VideoFrame *inputs[] = {&in};
        video_graph_tree_set_input_frames(tree.t, inputs, 1);
        testing::internal::CaptureStdout();
        // A lost picture makes processing return normally with 0 outputs, leaving the error text
        // empty. When the throw passes on, the inner comparison is never reached and the text is
        // returned instead.
        const std::string error = error_of([&] { EXPECT_EQ(video_graph_tree_process(tree.t), 0u); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.runs, std::vector<int>{1});
        if (!c.lost) {
            // A throw that passes on keeps its text unchanged, newline included, whereas the
            // message of a lost picture below has lost the newline.
            EXPECT_EQ(error, "Texture width != width unsupported\n");
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_TRUE(video_graph_tree_lost_picture(tree.t));
        const char *message = nullptr;
        ASSERT_TRUE(video_graph_tree_get_message(tree.t, &message));
        EXPECT_STREQ(message, "Texture width != width unsupported");
    }
}

TEST(VideoGraphTree, PassthroughOutputIsItsInput) {
    VideoFilter *f = create_filter_passthrough();
    EXPECT_EQ(f->type, VideoFilterType_Pass);
    // The node stands alone here, outside any branch, so nothing has filled its input slot and it
    // must refuse to run.
    EXPECT_EQ(error_of([&] { f->process(f); }), "Invalid inputs");
    VideoFrame in = input_frame(4);
    f->inputs[0] = &in;
    f->process(f);
    // Compares addresses: the node forwards the pointer and copies nothing. The output therefore
    // belongs to the caller and is valid only as long as the input frame.
    EXPECT_EQ(f->output, &in);
    video_filter_free(f);
}

}  // namespace
