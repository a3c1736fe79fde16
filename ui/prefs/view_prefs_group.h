#pragma once
// What the preferences sheet asks of each of its groups: load the controls from the
// preferences, write them back on "Save".
#include <memory>

#include "model/settings/global_settings.h"
#include "ui/toolkit/view_closable_params.h"

class ViewPrefsGroup : public ViewClosableParams {
public:
    virtual void set_with_settings(GlobalSettings &settings) = 0;
    virtual void edit_settings(GlobalSettings &settings) = 0;

protected:
    explicit ViewPrefsGroup(const ui::Rect &frame) : ViewClosableParams(frame) {}
};
