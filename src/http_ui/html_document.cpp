/*
 * Parses a page with libxml2's recovering HTML parser and answers questions by walking the
 * resulting tree: the body's rendered text and serialised markup, the request a link or a form
 * submission makes, and the lists of fillable controls and followable links. Tree owns the libxml2
 * document, and every query treats a null document as an empty page. Searches go through
 * findElement, a depth-first walk in document order that stops at the first match; the listing
 * queries make their matcher return false so that it visits every element. Rendered text comes
 * from TextCollector, which holds breaks and spaces as pending state and writes them only when a
 * visible character follows. A submission finds the submit control, then its enclosing form;
 * collectFields builds the encoded data, which becomes a POST body or a GET query.
 */
#include "http_ui/html_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>

#include "core/percent_coding.h"

namespace pv {

// Owns the parsed document and frees it once; doc stays null when both parse attempts fail.
struct HtmlDocument::Tree {
    htmlDocPtr doc = nullptr;
    ~Tree() {
        if (doc) xmlFreeDoc(doc);
    }
};

namespace {

// False for null and for non-element nodes, so callers may pass nextElement's null or a text node
// without checking it first.
bool named(const xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && n->name && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

template <std::size_t N>
bool namedAny(const xmlNode* n, const std::array<const char*, N>& names) {
    return std::any_of(names.begin(), names.end(), [n](const char* name) { return named(n, name); });
}

// Copies the libxml2 string and frees it; nullopt for an absent attribute and "" for value="", a
// difference the value_or defaults below depend on.
std::optional<std::string> attribute(const xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

// Presence alone counts, so disabled="false" still disables.
bool hasAttribute(const xmlNode* n, const char* name) {
    return xmlHasProp(n, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "  Go \n" gives "Go"; a string of blanks only gives "".
std::string trimmed(const std::string& s) {
    const char* blanks = " \t\n\r\f";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The root itself can be the body; otherwise only the root's direct children are searched.
xmlNode* body(htmlDocPtr doc) {
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (named(root, "body")) return root;
    for (xmlNode* c = root ? root->children : nullptr; c; c = c->next)
        if (named(c, "body")) return c;
    return nullptr;
}

// Elements that a browser does not render, whatever they hold.
constexpr std::array kUnrendered{"head", "title", "script", "style", "template", "noscript", "meta", "link",
                                 "iframe", "object", "embed", "textarea", "select", "input", "datalist"};
// Each gets one line break before and after; "p" is handled separately with two.
constexpr std::array kBlocks{"address", "article", "aside", "blockquote", "center", "dd", "details", "dialog",
                             "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form",
                             "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "legend", "li",
                             "listing", "main", "menu", "nav", "ol", "plaintext", "pre", "section", "summary",
                             "table", "caption", "ul", "xmp", "body", "html"};
constexpr std::array kPreformatted{"pre", "listing", "plaintext", "xmp"};

// A false result skips the whole subtree, its text included.
bool rendered(const xmlNode* n) {
    if (namedAny(n, kUnrendered) || hasAttribute(n, "hidden")) return false;
    return true;
}

// Skips text and comment nodes, so the blanks between </td> and <td> do not stop a tab from being
// written.
const xmlNode* nextElement(const xmlNode* n) {
    for (const xmlNode* s = n->next; s; s = s->next)
        if (s->type == XML_ELEMENT_NODE) return s;
    return nullptr;
}
bool isCell(const xmlNode* n) { return named(n, "td") || named(n, "th"); }

// The rendered text of a subtree: text runs with collapsible blanks, and the
// line breaks that blocks require (the larger of two adjacent requests wins,
// none at the very start or end).
class TextCollector {
public:
    // Example: <p>a</p><p>b</p> requests 2 breaks before "a" (dropped, since nothing is written
    // yet), 2 after it and 2 before "b" (merged into 2), then writes "a\n\nb"; the final request
    // is never flushed.
    void collect(const xmlNode* n, bool preformatted) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            text(reinterpret_cast<const char*>(n->content ? n->content : BAD_CAST ""), preformatted);
            return;
        }
        // Comments, processing instructions and unrendered elements add nothing.
        if (n->type != XML_ELEMENT_NODE || !rendered(n)) return;
        if (named(n, "br")) {
            literal("\n");
            return;
        }
        // 2 breaks for a paragraph, 1 for a block, 0 for inline elements.
        const int breaks = named(n, "p") ? 2 : namedAny(n, kBlocks) ? 1 : 0;
        require(breaks);
        // Preformatting passes down to every descendant, so blanks are kept throughout the
        // subtree.
        const bool pre = preformatted || namedAny(n, kPreformatted);
        for (const xmlNode* c = n->children; c; c = c->next) collect(c, pre);
        // A tab goes only between adjacent cells: <td>a</td><td>b</td> gives "a\tb", with nothing
        // after the row's last cell.
        if (isCell(n) && isCell(nextElement(n))) literal("\t");
        // Rows are not in kBlocks, so they get one break only between consecutive rows.
        if (named(n, "tr") && named(nextElement(n), "tr")) require(1);
        require(breaks);
    }

    std::string result() const { return out_; }

private:
    // Takes the larger request: a closing div (1) followed by an opening p (2) gives 2 breaks, not
    // 3; a pending space is dropped so no blank precedes a break.
    void require(int n) {
        if (n <= 0) return;
        pendingBreaks_ = std::max(pendingBreaks_, n);
        pendingSpace_ = false;
    }
    void flushBreaks() {
        // Breaks requested before any output are discarded, though the line-start state is still
        // set.
        if (pendingBreaks_ && !out_.empty()) out_.append(static_cast<std::size_t>(pendingBreaks_), '\n');
        if (pendingBreaks_) atLineStart_ = true;
        pendingBreaks_ = 0;
    }
    // Used for <br> and cell tabs, which bypass blank collapsing and cancel a pending space.
    void literal(const char* s) {
        flushBreaks();
        pendingSpace_ = false;
        out_ += s;
        atLineStart_ = out_.back() == '\n';
    }
    // Outside pre, each run of blanks becomes one pending space, written only before the next
    // visible character and never at a line start: "  a   b  " yields "a b".
    void text(const char* s, bool preformatted) {
        for (; *s; ++s) {
            const char c = *s;
            if (!preformatted && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
                if (!atLineStart_ && !out_.empty()) pendingSpace_ = true;
                continue;
            }
            flushBreaks();
            if (pendingSpace_ && !atLineStart_) out_ += ' ';
            pendingSpace_ = false;
            out_ += c;
            atLineStart_ = c == '\n';
        }
    }

    std::string out_;
    int pendingBreaks_ = 0;
    bool pendingSpace_ = false;
    bool atLineStart_ = true;
};

// A fresh collector, not preformatted, used for the captions of links, buttons and options.
std::string renderedText(const xmlNode* n) {
    TextCollector collector;
    collector.collect(n, false);
    return collector.result();
}

// Pre-order, depth-first over n and its following siblings; recursion depth follows the nesting
// depth of the markup.
const xmlNode* findElement(const xmlNode* n, const std::function<bool(const xmlNode*)>& match) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (match(n)) return n;
        if (const xmlNode* found = findElement(n->children, match)) return found;
    }
    return nullptr;
}

// Starts at n itself, so a form passed in is returned as is.
const xmlNode* enclosingForm(const xmlNode* n) {
    for (const xmlNode* p = n; p; p = p->parent)
        if (named(p, "form")) return p;
    return nullptr;
}

// A missing type counts as "text"; lowering lets "TEXT" match.
std::string inputType(const xmlNode* n) { return lowered(attribute(n, "type").value_or("text")); }

bool isSubmitControl(const xmlNode* n) {
    if (named(n, "input")) {
        const std::string type = inputType(n);
        return type == "submit" || type == "image";
    }
    // A button without a type attribute submits.
    if (named(n, "button")) return lowered(attribute(n, "type").value_or("submit")) == "submit";
    return false;
}

// Comparing an optional to a string is false when the attribute is absent, so a missing name or
// value never matches.
bool showsCaption(const xmlNode* n, const std::string& caption) {
    if (attribute(n, "name") == caption || attribute(n, "value") == caption) return true;
    if (named(n, "button")) return trimmed(renderedText(n)) == caption;
    if (named(n, "input") && inputType(n) == "image") return attribute(n, "alt") == caption;
    return false;
}

// Example: on empty data, name "q" with value "a b" appends "q=a+b"; later pairs are joined by
// '&'.
void appendField(std::string& data, const std::string& name, const std::string& value) {
    if (!data.empty()) data += '&';
    data += formURLEncode(name) + "=" + formURLEncode(value);
}

// Linear search; the first pair with the name wins and later duplicates are ignored.
const std::string* typedValue(const HtmlDocument::FieldValues& typed, const std::string& name) {
    for (const auto& [field, value] : typed)
        if (field == name) return &value;
    return nullptr;
}

// The form's data set in document order.
void collectFields(const xmlNode* n, const xmlNode* submitter, const HtmlDocument::FieldValues& typed,
                   std::string& data) {
    // Walks n and its following siblings, descending into children at the end of each step.
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const auto name = attribute(n, "name");
        // Unnamed, empty-named or disabled elements contribute nothing themselves, but their
        // children are still walked.
        const bool usable = name && !name->empty() && !hasAttribute(n, "disabled");
        if (usable && named(n, "input")) {
            const std::string type = inputType(n);
            const std::string* mine = typedValue(typed, *name);
            // Typed values are ignored here; only the checked attribute decides, with "on" when
            // there is no value attribute.
            if (type == "checkbox" || type == "radio") {
                if (hasAttribute(n, "checked")) appendField(data, *name, attribute(n, "value").value_or("on"));
            } else if (type == "image") {
                // Only the control used to submit is sent, as name.x and name.y with coordinates
                // 0.
                if (n == submitter) {
                    appendField(data, *name + ".x", "0");
                    appendField(data, *name + ".y", "0");
                }
            } else if (type == "submit") {
                if (n == submitter) appendField(data, *name, attribute(n, "value").value_or(""));
            } else if (type != "button" && type != "reset" && type != "file") {
                appendField(data, *name, mine ? *mine : attribute(n, "value").value_or(""));
            }
        } else if (usable && named(n, "button")) {
            if (n == submitter) appendField(data, *name, attribute(n, "value").value_or(""));
        } else if (usable && named(n, "textarea")) {
            const std::string* mine = typedValue(typed, *name);
            // A textarea's initial value is its text content.
            xmlChar* content = xmlNodeGetContent(n);
            std::string text = content ? reinterpret_cast<const char*>(content) : "";
            if (content) xmlFree(content);
            appendField(data, *name, mine ? *mine : text);
        } else if (usable && named(n, "select")) {
            const std::string* mine = typedValue(typed, *name);
            const xmlNode* first = nullptr;
            bool any = false;
            // Starts at the first option anywhere beneath the select, then follows only that
            // option's siblings.
            for (const xmlNode* o = findElement(n->children, [](const xmlNode* e) { return named(e, "option"); }); o;
                 o = o->next) {
                if (!named(o, "option")) continue;
                if (!first) first = o;
                // The value attribute, else the option's trimmed rendered text.
                const std::string value = attribute(o, "value").value_or(trimmed(renderedText(o)));
                // With a typed value, options whose value equals it are sent; without one, those
                // marked selected.
                if (mine ? value == *mine : hasAttribute(o, "selected")) {
                    appendField(data, *name, value);
                    any = true;
                }
            }
            // A single select with nothing selected sends its first option, but not when a typed
            // value matched no option.
            if (!any && first && !mine && !hasAttribute(n, "multiple"))
                appendField(data, *name, attribute(first, "value").value_or(trimmed(renderedText(first))));
        }
        // A select's or textarea's content was handled above and is not walked again as fields.
        if (!named(n, "select") && !named(n, "textarea")) collectFields(n->children, submitter, typed, data);
    }
}

std::string withoutQueryAndFragment(const std::string& url) {
    std::string out = url.substr(0, url.find('#'));
    return out.substr(0, out.find('?'));
}

void initialiseParser() {
    // Initialises libxml2 once per process, even when several threads parse at the same time.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

HtmlDocument::HtmlDocument(std::unique_ptr<Tree> tree, Url url) : tree_(std::move(tree)), url_(std::move(url)) {}
HtmlDocument::~HtmlDocument() = default;

std::unique_ptr<HtmlDocument> HtmlDocument::parse(std::string_view bytes, const std::string& charset, Url url) {
    initialiseParser();
    // Repairs broken markup, prints no errors or warnings and never loads from the network; the
    // page URL is passed as the base.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    auto tree = std::make_unique<Tree>();
    const char* encoding = charset.empty() ? nullptr : charset.c_str();
    tree->doc = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), url.absoluteString().c_str(), encoding,
                               options);
    // A charset libxml2 does not know: let the page decide.
    if (!tree->doc && encoding)
        tree->doc = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), url.absoluteString().c_str(),
                                   nullptr, options);
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<HtmlDocument>(new HtmlDocument(std::move(tree), std::move(url)));
}

std::string HtmlDocument::bodyInnerText() const {
    const xmlNode* b = body(tree_->doc);
    if (!b) return {};
    TextCollector collector;
    // One collector for all children, so break requests merge across siblings; the body's own
    // block breaks are not requested.
    for (const xmlNode* c = b->children; c; c = c->next) collector.collect(c, false);
    return collector.result();
}

std::string HtmlDocument::bodyInnerHTML() const {
    xmlNode* b = body(tree_->doc);
    if (!b) return {};
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buffer, xmlFindCharEncodingHandler("UTF-8"));
    // Format 0 adds no indentation of its own.
    for (xmlNode* c = b->children; c; c = c->next) htmlNodeDumpFormatOutput(out, tree_->doc, c, "UTF-8", 0);
    // Flushing pushes pending bytes into buffer before it is read; closing the output does not
    // free buffer, which is freed separately.
    xmlOutputBufferFlush(out);
    std::string markup(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                       static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlOutputBufferClose(out);
    xmlBufferFree(buffer);
    return markup;
}

std::optional<NSURLRequest> HtmlDocument::linkRequest(const std::string& textOrHref) const {
    const xmlNode* root = tree_->doc ? xmlDocGetRootElement(tree_->doc) : nullptr;
    // Compares the raw href, or the link's trimmed text, with the argument; the first match in
    // document order is taken.
    const xmlNode* link = findElement(root, [&](const xmlNode* n) {
        if (!named(n, "a") || !hasAttribute(n, "href")) return false;
        return attribute(n, "href") == textOrHref || trimmed(renderedText(n)) == textOrHref;
    });
    if (!link) return std::nullopt;
    const std::string href = trimmed(*attribute(link, "href"));
    // The check is case-insensitive on the trimmed href; a script link ends the search, with no
    // later link tried.
    if (lowered(href).rfind("javascript:", 0) == 0) return std::nullopt;
    // Relative hrefs resolve against the page URL; a failed resolution gives no request.
    auto target = Url::resolve(url_, href);
    if (!target) return std::nullopt;
    return NSURLRequest(*target);
}

std::optional<NSURLRequest> HtmlDocument::formSubmission(const std::string& submitter, const FieldValues& typed) const {
    const xmlNode* root = tree_->doc ? xmlDocGetRootElement(tree_->doc) : nullptr;
    const xmlNode* control = nullptr;
    const xmlNode* form = nullptr;
    // With no submitter the first form is used and control stays null, so no submit control's
    // value is sent.
    if (submitter.empty()) {
        form = findElement(root, [](const xmlNode* n) { return named(n, "form"); });
    } else {
        control = findElement(root, [&](const xmlNode* n) {
            return isSubmitControl(n) && !hasAttribute(n, "disabled") && showsCaption(n, submitter);
        });
        // A submit control outside any form gives no request.
        form = control ? enclosingForm(control) : nullptr;
    }
    if (!form) return std::nullopt;

    std::string data;
    collectFields(form->children, control, typed, data);
    const std::string action = trimmed(attribute(form, "action").value_or(""));
    // An empty or missing action submits to the page's own URL.
    auto target = action.empty() ? std::optional<Url>(url_) : Url::resolve(url_, action);
    if (!target) return std::nullopt;
    // Any method other than "post", in any case, submits as GET.
    const bool post = lowered(attribute(form, "method").value_or("get")) == "post";
    if (post) {
        NSURLRequest request(*target);
        request.setHTTPMethod("POST");
        request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
        request.setHTTPBody(Data(data.begin(), data.end()));
        return request;
    }
    // The target's own query and fragment are replaced: action "/s?old=1#top" with data "q=a"
    // gives ".../s?q=a"; empty data leaves a trailing "?".
    auto withQuery = Url::parse(withoutQueryAndFragment(target->absoluteString()) + "?" + data);
    if (!withQuery) return std::nullopt;
    return NSURLRequest(*withQuery);
}

std::vector<HtmlDocument::FormControl> HtmlDocument::formControls() const {
    std::vector<FormControl> controls;
    std::vector<const xmlNode*> forms;
    // Numbers forms in the order they first supply a listed control; a form that supplies none
    // gets no number.
    const auto formNumber = [&](const xmlNode* form) {
        auto it = std::find(forms.begin(), forms.end(), form);
        if (it == forms.end()) it = forms.insert(forms.end(), form);
        return static_cast<std::size_t>(it - forms.begin());
    };
    const xmlNode* root = tree_->doc ? xmlDocGetRootElement(tree_->doc) : nullptr;
    findElement(root, [&](const xmlNode* n) {
        const xmlNode* form = enclosingForm(n);
        // A disabled or hidden attribute skips only that element; its children are still visited.
        if (!form || hasAttribute(n, "disabled") || hasAttribute(n, "hidden")) return false;
        if (isSubmitControl(n)) {
            // A button's caption is its trimmed text, an input's its value, then alt, then name; a
            // control without any is left out.
            std::string caption = named(n, "button") ? trimmed(renderedText(n)) : attribute(n, "value").value_or("");
            if (caption.empty()) caption = attribute(n, "alt").value_or(attribute(n, "name").value_or(""));
            if (!caption.empty()) controls.push_back({FormControl::Kind::Submit, caption, "", formNumber(form)});
        } else if (named(n, "input") && attribute(n, "name")) {
            const std::string type = inputType(n);
            // Only these five types are listed; other types are skipped.
            if (type == "text" || type == "password" || type == "email" || type == "tel" || type == "number")
                controls.push_back({type == "password" ? FormControl::Kind::Password : FormControl::Kind::Text,
                                    *attribute(n, "name"), attribute(n, "value").value_or(""), formNumber(form)});
        }
        return false;  // visit every element
    });
    return controls;
}

std::vector<std::string> HtmlDocument::linkCaptions() const {
    std::vector<std::string> captions;
    const xmlNode* root = tree_->doc ? xmlDocGetRootElement(tree_->doc) : nullptr;
    findElement(root, [&](const xmlNode* n) {
        if (!named(n, "a") || !hasAttribute(n, "href")) return false;
        std::string caption = trimmed(renderedText(n));
        // Kept only when linkRequest, searching again from the root, answers for that caption, so
        // a caption that leads first to a script link is dropped; repeated captions are listed
        // each time.
        if (!caption.empty() && linkRequest(caption)) captions.push_back(std::move(caption));
        return false;  // visit every element
    });
    return captions;
}

std::string formURLEncode(std::string_view text) {
    // Built once, at compile time.
    static constexpr auto kKept = PercentKeptBytes::alphanumericsAnd("*-._");
    return percentEncode(text, kKept, {.blankAsPlus = true});
}

}  // namespace pv
