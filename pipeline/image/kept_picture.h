#pragma once
// One decoded image kept for a later decode of the same bytes: the console render's check
// decodes an image sequence's first image before the render starts, and the render's own
// decode of that image takes the picture instead of decoding the file again. One picture
// at most, for any thread; the PNG, JPEG and TIFF decode nodes offer and take it.
#include <cstdint>

#include "media/video_filter.h"

// true: the next picture a decode node decodes whole is kept, with the node's message, in
// place of the one kept; false: no more is kept (the one kept stays).
void kept_picture_keep_next(bool keep);
// Drops the picture kept, and any request to keep one.
void kept_picture_drop();

// For the decode nodes, `params` being what else their output depends on (the alpha
// expected). True when the picture kept is the one the node's input decodes to in its
// output's layout: the output then holds its planes (the node's own go), its message is the
// node's, and it is no longer kept.
bool kept_picture_take(VideoFilter *node, uint32_t params);
// After a whole decode: true when the node's picture was asked for and is kept, its planes
// taken from the output, which the node then allocates anew (the frame it gave holds no
// picture any more: the render's check looks at none).
bool kept_picture_offer(VideoFilter *node, uint32_t params);
