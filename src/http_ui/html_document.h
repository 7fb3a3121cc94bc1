// A loaded page: the HTML parsed by libxml2's forgiving HTML parser, with
// what the web view reads from it (the body's rendered text and markup) and
// the requests its links and forms make when the user follows or submits
// them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/network/url_request.h"

namespace pv {

class HtmlDocument {
public:
    // Values the user typed into the form's fields, by field name.
    using FieldValues = std::vector<std::pair<std::string, std::string>>;

    // charset: the reply's, "" when it named none (the page's own meta
    // element then decides). Broken markup is repaired, never refused.
    static std::unique_ptr<HtmlDocument> parse(std::string_view bytes, const std::string& charset, Url url);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    const Url& url() const { return url_; }

    // The body's text as rendered: hidden elements left out, white space
    // collapsed, line breaks where blocks, paragraphs, rows and <br> put
    // them, tabs between table cells. "" without a body.
    std::string bodyInnerText() const;
    // The markup of the body's children, serialised; "" without a body.
    std::string bodyInnerHTML() const;

    // The request that following a link makes: the first link whose text
    // or href is the given one. None for no such link or a script link.
    std::optional<NSURLRequest> linkRequest(const std::string& textOrHref) const;
    // The request that submitting a form makes, through the submit control
    // whose caption, value or name is the given one ("" submits the first
    // form without a control). Fields are sent URL-encoded in UTF-8, in
    // document order, the typed values in place of the page's.
    std::optional<NSURLRequest> formSubmission(const std::string& submitter, const FieldValues& typed) const;

    // What a user can fill in and press on the page, in document order:
    // the text and password fields (by name, with their value) and the
    // submit controls (by caption) of its forms.
    struct FormControl {
        enum class Kind { Text, Password, Submit };
        Kind kind;
        std::string name;   // the field's name; a submit control's caption
        std::string value;  // a field's initial value
        std::size_t form = 0;  // which of the page's forms holds it, in document order
    };
    std::vector<FormControl> formControls() const;
    // The captions of the links a user can follow (those linkRequest
    // answers by caption), in document order.
    std::vector<std::string> linkCaptions() const;

private:
    struct Tree;
    HtmlDocument(std::unique_ptr<Tree> tree, Url url);

    std::unique_ptr<Tree> tree_;
    Url url_;
};

// application/x-www-form-urlencoded: blanks as "+", letters, digits and
// "*-._" as they are, every other byte as %XX.
std::string formURLEncode(std::string_view text);

}  // namespace pv
