/*
 * Checks HtmlDocument, which parses a reply's bytes using the reply's charset and base URL, on the
 * body's rendered text, the markup of the body's children, and requests built from a form button
 * or a link. The page helper defaults to utf-8 and an authorize URL under /oauth/, which relative
 * actions and links resolve against. The last test pins down which bytes formURLEncode leaves as
 * they are.
 */
#include "http_ui/html_document.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

// Url::parse is dereferenced unchecked, so url must be a string it accepts.
std::unique_ptr<HtmlDocument> page(const std::string& html, const std::string& charset = "utf-8",
                                   const std::string& url = "http://127.0.0.1:8/oauth/authorize?oauth_token=k") {
    return HtmlDocument::parse(html, charset, *Url::parse(url));
}

std::string bodyOf(const std::optional<NSURLRequest>& r) {
    if (!r || !r->HTTPBody()) return "<none>";
    return std::string(r->HTTPBody()->begin(), r->HTTPBody()->end());
}

// Block elements break lines: p leaves a blank line, div and li one newline, and table cells are
// tab-separated. pre keeps its whitespace. Head, script, hidden elements and form controls add no
// text, so digits held in a script or an input never show.
TEST(HtmlDocument, InnerTextIsTheRenderedTextOfTheBody) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>授权码：<b>123456</b> 请返回应用</p>", "授权码：123456 请返回应用"},
        {"<div>  lots \n\t of   blanks  </div>", "lots of blanks"},
        {"<p>one</p><p>two</p>", "one\n\ntwo"},
        {"<div>a</div><div>b</div>text", "a\nb\ntext"},
        {"line<br>next<br/>", "line\nnext\n"},
        {"<ul><li>x</li><li>y</li></ul>", "x\ny"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>", "a\tb\nc\td"},
        {"<pre>  kept\n  as is</pre>", "  kept\n  as is"},
        {"<head><title>t</title><style>p{}</style></head><body><script>var pin='999999';</script>shown</body>",
         "shown"},
        {"<div hidden>secret</div><span>open</span><input value='654321'><textarea>typed</textarea>", "open"},
        {"<span>in</span><span>line</span> <i>run</i>", "inline run"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(page(c.html)->bodyInnerText(), c.text);
    }
}

// A reply charset wins when given. An empty or unknown one falls back to the page's meta
// declaration.
TEST(HtmlDocument, TextFollowsTheReplyCharsetElseThePagesOwn) {
    // "授权" in GBK.
    const std::string gbk = "<p>\xca\xda\xc8\xa8 123456</p>";
    EXPECT_EQ(page(gbk, "GBK")->bodyInnerText(), "授权 123456");
    const std::string declared = "<html><head><meta http-equiv='Content-Type' content='text/html; charset=gbk'></head>"
                                 "<body>" + gbk + "</body></html>";
    EXPECT_EQ(page(declared, "")->bodyInnerText(), "授权 123456");
    // A charset nobody knows leaves the decision to the page.
    EXPECT_EQ(page(declared, "x-no-such-charset")->bodyInnerText(), "授权 123456");
}

// Attributes come back double-quoted, and unclosed elements come back closed.
TEST(HtmlDocument, InnerHtmlSerialisesTheBodysChildren) {
    auto doc = page("<html><head><title>t</title></head><body><p class=pin>授权码 <b>123456</b></p><br></body></html>");
    EXPECT_EQ(doc->bodyInnerHTML(), "<p class=\"pin\">授权码 <b>123456</b></p><br>");
    // Repaired markup comes back repaired.
    EXPECT_EQ(page("<div><p>open")->bodyInnerHTML(), "<div><p>open</p></div>");
}

// Only the clicked submit button's name and value are sent. Unchecked boxes and disabled inputs
// are left out, a checked box with no value sends on, the selected option wins, and typed values
// replace the page's own.
TEST(HtmlDocument, FormSubmissionSendsTheFieldsInDocumentOrderWithTypedValues) {
    auto doc = page(R"(<form method="post" action="/oauth/authorize">
        <input type="hidden" name="oauth_token" value="k&1">
        <input name="userId" value="">
        <input type="password" name="passwd">
        <input type="checkbox" name="remember" checked>
        <input type="checkbox" name="skip" value="1">
        <select name="lang"><option value="zh">中文<option value="en" selected>English</select>
        <input type="submit" name="action" value="授权">
        <input type="submit" name="cancel" value="取消">
        <input name="off" value="x" disabled>
      </form>)");
    const HtmlDocument::FieldValues typed{{"userId", "me@example.com"}, {"passwd", "p w"}};
    auto allow = doc->formSubmission("授权", typed);
    ASSERT_TRUE(allow);
    EXPECT_EQ(allow->HTTPMethod(), "POST");
    EXPECT_EQ(allow->URL().absoluteString(), "http://127.0.0.1:8/oauth/authorize");
    EXPECT_EQ(allow->valueForHTTPHeaderField("content-type"), "application/x-www-form-urlencoded");
    // Traced: k&1 becomes k%261, the @ becomes %40, the space in p w becomes +, and the button
    // caption goes out as percent-escaped UTF-8 bytes.
    EXPECT_EQ(bodyOf(allow),
              "oauth_token=k%261&userId=me%40example.com&passwd=p+w&remember=on&lang=en&action=%E6%8E%88%E6%9D%83");
    // The refusal goes out through its own button, by name as well as caption.
    EXPECT_EQ(bodyOf(doc->formSubmission("cancel", {})),
              "oauth_token=k%261&userId=&passwd=&remember=on&lang=en&cancel=%E5%8F%96%E6%B6%88");
    // No button with that caption or name gives an empty optional.
    EXPECT_FALSE(doc->formSubmission("no such button", {}));
}

// A form with no method is sent as GET. Its fields become the query, replacing the action's own
// query and dropping its fragment, so search?old=1#top resolves to /oauth/search?q=a+b.
TEST(HtmlDocument, GetFormsAndLinksResolveAgainstThePage) {
    auto doc = page(R"html(<form action="search?old=1#top"><input name="q" value="a b"><button>找</button></form>
        <a href="../done?x=1">完成</a> <a href="javascript:void(0)">脚本</a>)html");
    auto search = doc->formSubmission("找", {});
    ASSERT_TRUE(search);
    EXPECT_EQ(search->HTTPMethod(), "GET");
    EXPECT_FALSE(search->HTTPBody());
    EXPECT_EQ(search->URL().absoluteString(), "http://127.0.0.1:8/oauth/search?q=a+b");
    auto link = doc->linkRequest("完成");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->URL().absoluteString(), "http://127.0.0.1:8/done?x=1");
    // A link is found by its href as well as by its text.
    EXPECT_EQ(doc->linkRequest("../done?x=1")->URL(), link->URL());
    // A javascript: link yields no request.
    EXPECT_FALSE(doc->linkRequest("脚本"));
    EXPECT_FALSE(doc->linkRequest("missing"));
}

// Letters, digits and *-._ stay as they are, a space becomes +, and everything else, ~ included,
// is percent-escaped byte by byte.
TEST(HtmlDocument, FormEncodingEscapesAllButTheSafeBytes) {
    EXPECT_EQ(formURLEncode("aZ09*-._ ~!&=+/%中"), "aZ09*-._+%7E%21%26%3D%2B%2F%25%E4%B8%AD");
}

}  // namespace
}  // namespace pv
