/*
 * Draws the contact header: the picture on the left, the person and organisation names fitted into
 * a fixed text area beside it, and, for more than one call record, the record lines between two
 * rules. The setters store a value and ask for a redraw, and drawRect measures and draws
 * everything again each time. heightForCallRecordList gives the height that matches the rows
 * drawRect uses. The picture is either the given image with a thin border or a placeholder that
 * setOrganization chooses.
 */
#include "screens/ss_person_header_view.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "ui/graphics/graphics_context.h"
#include "ui/graphics/text_measure.h"

namespace pv {

namespace {

// The name and the organisation share the height beside the picture; what
// does not fit there is cut, never drawn over the call lines below.
constexpr double kTextAreaHeight = 70;

// A text wrapped within the width and cut to its first lines; the last
// line shown ends with an ellipsis when some of the text is left out.
struct FittedText {
    // The text to draw, with line breaks inserted when it has been cut.
    std::string text;
    // The height to reserve: the measured height when the text is whole, or maxLines line heights
    // when it has been cut.
    double height = 0;
};

FittedText fitted(const std::string& text, const UIFont& font, double width, std::size_t maxLines) {
    const CGSize whole = sizeWithFont(text, font, {width, 200});
    std::vector<std::string> lines = wrapText(text, font, width);
    // The text is returned unchanged when it wraps to at most maxLines lines and its measured
    // height fits within that many line heights.
    if (lines.size() <= maxLines && whole.height <= static_cast<double>(maxLines) * font.lineHeight())
        return {text, whole.height};
    // Otherwise only the first maxLines wrapped lines are kept. The last one is trimmed by code
    // point, so a multi-byte character is never split.
    lines.resize(maxLines);
    std::vector<std::string> last = text::codePoints(lines.back());
    const auto joined = [](const std::vector<std::string>& points) {
        std::string out;
        for (const auto& p : points) out += p;
        return out;
    };
    while (!last.empty() && (last.back() == " " || textWidth(joined(last) + "…", font) > width)) last.pop_back();
    lines.back() = joined(last) + "…";
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
    // A cut text reserves the full maxLines line heights.
    return {out, static_cast<double>(maxLines) * font.lineHeight()};
}

std::size_t linesWithin(double height, const UIFont& font) {
    // Returns the number of whole lines that fit the height, never fewer than one. For example, 70
    // points of 17-point lines gives 4.
    return std::max<std::size_t>(1, static_cast<std::size_t>(height / font.lineHeight()));
}

// Each text is drawn twice: a white copy a point lower makes it look engraved.
void drawEngraved(GraphicsContext& context, const std::string& text, const CGRect& rect, const UIFont& font) {
    context.setFillColor(UIColor::whiteColor());
    context.drawText(text, {rect.origin.x, rect.origin.y + 1, rect.size.width, rect.size.height}, font);
    context.setFillColor(UIColor::blackColor());
    context.drawText(text, rect, font);
}

}  // namespace

SSPersonHeaderView::SSPersonHeaderView(const CGRect& frame) : UIView(frame) {
    // The view is opaque and painted with the grouped-table background, so drawRect draws on a
    // solid colour.
    setBackgroundColor(UIColor::groupTableViewBackgroundColor());
    setOpaque(true);
    // The picture's corners are rounded and clipped. updateImage then places it and, with no image
    // given yet, sets the placeholder.
    imageView_ = makeView<UIImageView>(CGRect{20, 15, kSSPersonHeaderViewImageSize, kSSPersonHeaderViewImageSize});
    imageView_->layer().cornerRadius = 3;
    imageView_->layer().masksToBounds = true;
    imageView_->setClipsToBounds(true);
    addSubview(imageView_);
    updateImage();
}

double SSPersonHeaderView::heightForCallRecordList(const std::vector<std::string>& lines) {
    // The header alone takes 84 points; more than one record adds 20 per line plus 26. For
    // example, three lines give 84 + 60 + 26 = 170, covering drawRect's rows from y 96 and its
    // bottom rule at 96 + 60 + 10 = 166.
    double height = 84;
    if (lines.size() > 1) height += 20.0 * static_cast<double>(lines.size()) + 26;
    return height;
}

void SSPersonHeaderView::setPersonName(std::string name) {
    personName_ = std::move(name);
    setNeedsDisplay();
}

void SSPersonHeaderView::setOrganizationName(std::string name) {
    organizationName_ = std::move(name);
    setNeedsDisplay();
}

void SSPersonHeaderView::setCallRecordList(std::vector<std::string> lines) {
    callRecordList_ = std::move(lines);
    setNeedsDisplay();
}

void SSPersonHeaderView::setImage(UIImagePtr image) {
    // A null image marks the header as having no image of its own, and updateImage then fills the
    // image view with a placeholder.
    hasOwnImage_ = static_cast<bool>(image);
    imageView_->setImage(std::move(image));
    updateImage();
}

void SSPersonHeaderView::setOrganization(bool organization) {
    // An unchanged value returns early, so repeated calls neither swap the placeholder nor redraw.
    if (organization == organization_) return;
    organization_ = organization;
    updateImage();
    setNeedsDisplay();
}

void SSPersonHeaderView::setAlignImageToLeft(bool left) {
    alignImageToLeft_ = left;
    placeImage();
    setNeedsDisplay();
}

void SSPersonHeaderView::placeImage() {
    // The picture sits at x 20 when aligned left and at x 19 otherwise, and drawRect moves the
    // text to x 87 or x 96 to match.
    imageView_->setFrame({alignImageToLeft_ ? 20.0 : 19.0, 15, kSSPersonHeaderViewImageSize,
                          kSSPersonHeaderViewImageSize});
}

void SSPersonHeaderView::updateImage() {
    placeImage();
    if (hasOwnImage_) {
        imageView_->layer().borderWidth = 1;
        imageView_->layer().borderColor = UIColor(0, 0, 0, 0.5);
        return;
    }
    imageView_->layer().borderWidth = 0;
    // The placeholder depends on organization_, which is why setOrganization calls updateImage.
    imageView_->setImage(UIImage::imageNamed(organization_ ? "ABPictureOrganization.png" : "ABPicturePerson.png"));
}

void SSPersonHeaderView::drawRect(const CGRect&) {
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const double x = alignImageToLeft_ ? 87 : 96;
    // The text width leaves 105 points for the picture and margins, whatever the alignment.
    const double width = bounds().size.width - 105;
    const UIFont nameFont = UIFont::boldSystemFontOfSize(18);
    const UIFont organizationFont = UIFont::systemFontOfSize(14);
    // The organisation is fitted first, keeping room for one name line, and the name then gets
    // what the organisation leaves. Say name lines are 22 points: the organisation gets the lines
    // within 48 points, and if it uses two 17-point lines (34), the name gets the lines within 36,
    // so one line.
    const FittedText organization =
        organizationName_.empty()
            ? FittedText{}
            : fitted(organizationName_, organizationFont, width,
                     linesWithin(kTextAreaHeight - nameFont.lineHeight(), organizationFont));
    const FittedText name =
        fitted(personName_, nameFont, width, linesWithin(kTextAreaHeight - organization.height, nameFont));
    // The name and organisation block is centred vertically on the picture, which starts at y 15.
    const double top = std::round((kSSPersonHeaderViewImageSize - name.height - organization.height) / 2) + 15;
    drawEngraved(*context, name.text, {x, top, width, name.height}, nameFont);
    if (!organizationName_.empty())
        drawEngraved(*context, organization.text, {x, top + name.height, width, organization.height},
                     organizationFont);

    // A single record line is not drawn, matching heightForCallRecordList, which adds no room for
    // it.
    if (callRecordList_.size() <= 1) return;
    const UIFont lineFont = UIFont::systemFontOfSize(14);
    for (std::size_t i = 0; i < callRecordList_.size(); ++i)
        drawEngraved(*context, callRecordList_[i], {20, 96 + 20.0 * static_cast<double>(i), 280, 18}, lineFont);
    // The graphics state is saved so the stroke settings do not carry over into later drawing.
    context->saveGState();
    context->setStrokeColor(UIColor::grayColor());
    context->setLineWidth(0.5);
    context->setLineCap(CGLineCap::Square);
    context->setShouldAntialias(false);
    // The rules are drawn at y 90, above the list, and 10 points below the last row's 20-point
    // slot.
    const double bottom = 96 + 20.0 * static_cast<double>(callRecordList_.size()) + 10;
    for (double y : {90.0, bottom}) {
        context->beginPath();
        context->moveToPoint(20, y);
        context->addLineToPoint(300, y);
        context->strokePath();
    }
    context->restoreGState();
}

void SSPersonHeaderView::describe(Dictionary& out) const {
    // Adds the texts to the base description: the person name always, and the organisation and the
    // call lines only when they are not empty.
    UIView::describe(out);
    out.set("personName", personName_);
    if (!organizationName_.empty()) out.set("organizationName", organizationName_);
    Array lines;
    for (const auto& l : callRecordList_) lines.push_back(l);
    if (!lines.empty()) out.set("callRecordList", std::move(lines));
}

}  // namespace pv
