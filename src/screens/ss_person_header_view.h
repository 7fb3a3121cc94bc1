// The header of the detail screens: the person's picture (a placeholder
// when there is none), name and organisation and, when the call log opened
// the screen, the lines of the recent calls between two rules.
#pragma once

#include <string>
#include <vector>

#include "ui/views/image_view.h"
#include "ui/views/view.h"

namespace pv {

inline constexpr double kSSPersonHeaderViewImageSize = 64;

class SSPersonHeaderView : public UIView {
public:
    explicit SSPersonHeaderView(const CGRect& frame);
    std::string className() const override { return "SSPersonHeaderView"; }

    // 84 points, and room for the call lines when there are more than one.
    static double heightForCallRecordList(const std::vector<std::string>& lines);

    const std::string& personName() const { return personName_; }
    void setPersonName(std::string name);
    const std::string& organizationName() const { return organizationName_; }
    void setOrganizationName(std::string name);
    const std::vector<std::string>& callRecordList() const { return callRecordList_; }
    void setCallRecordList(std::vector<std::string> lines);

    UIImagePtr image() const { return imageView_->image(); }
    void setImage(UIImagePtr image);
    bool isOrganization() const { return organization_; }
    void setOrganization(bool organization);
    bool alignImageToLeft() const { return alignImageToLeft_; }
    void setAlignImageToLeft(bool left);
    UIImageView* imageView() const { return imageView_.get(); }

    void drawRect(const CGRect& rect) override;

protected:
    void describe(Dictionary& out) const override;

private:
    void updateImage();
    void placeImage();

    bool alignImageToLeft_ = true;
    bool organization_ = false;
    // Whether the picture shown is the person's own (not a placeholder).
    bool hasOwnImage_ = false;
    std::shared_ptr<UIImageView> imageView_;
    std::string personName_;
    std::string organizationName_;
    std::vector<std::string> callRecordList_;
};

}  // namespace pv
