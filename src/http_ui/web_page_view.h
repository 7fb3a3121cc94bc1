// What the web view shows of a loaded page: the page's text, then the
// fields and submit buttons of its forms as the platform's own controls,
// then its links as buttons. A press of a submit button submits the form
// with what was typed into the fields, as Return in one of the form's
// fields does through its first button; a press of a link follows it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http_ui/html_document.h"
#include "ui/views/text_field.h"
#include "ui/views/view.h"

namespace pv {

class WebPageView : public UIView {
public:
    using Submit = std::function<void(const std::string& submitControl, const HtmlDocument::FieldValues& typed)>;
    using Follow = std::function<void(const std::string& linkCaption)>;

    // Laid out top to bottom within the width; the height grows to hold it all.
    WebPageView(double width, const HtmlDocument& page, Submit submit, Follow follow);
    std::string className() const override { return "WebPageView"; }

private:
    void submitTyped(const std::string& control) const;

    Submit submit_;
    Follow follow_;
    std::vector<std::pair<std::string, std::shared_ptr<UITextField>>> fields_;
};

}  // namespace pv
