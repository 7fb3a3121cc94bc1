// The determinate indicator of the progress overlay: a white ring with a
// pie that fills clockwise from the top.
#pragma once

#include "ui/views/view.h"

namespace pv {

class PVRoundProgressView : public UIView {
public:
    PVRoundProgressView();
    explicit PVRoundProgressView(const CGRect& frame);
    std::string className() const override { return "PVRoundProgressView"; }

    double progress() const { return progress_; }
    void setProgress(double p);
    void drawRect(const CGRect& rect) override;

protected:
    void describe(Dictionary& out) const override;

private:
    double progress_ = 0;
};

}  // namespace pv
