#pragma once
// How the parameter panels and the preview tell the task-parameters dialog that
// something changed. A sender keeps the dialog as a weak `delegateGlobalRefresh` and
// sends only when it is set, never while the dialog fills the controls.
#include "platform/ui/weak.h"

class DialogParamsRefreshDelegate : public virtual ui::WeakTarget {
public:
    // A value that must reach the edited tasks changed.
    virtual void DialogParamsRefresh_NeedPreviewRefresh() = 0;
    // Only what the preview draws changed.
    virtual void DialogParamsRefresh_NeedRefreshGpuPvw() = 0;
    // A crop rectangle was moved or resized in the preview.
    virtual void DialogParamsRefreshActiveCrop() = 0;
};
