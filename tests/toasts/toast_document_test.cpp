// The toast document: its exact tree, and text that stays text.
#include <glib.h>
#include <gtest/gtest.h>

#include "toasts/toast_document.h"

namespace talvexia {
namespace {

// Reads the document back with GLib's XML parser, collecting each element's
// name and attributes and the text of every text element.
struct ParsedDocument {
  std::vector<std::string> elements;  // "name a=v b=w" in document order
  std::vector<std::string> texts;
};

// Throws on malformed XML, which fails the calling test with the parser's message and the document
// text.
ParsedDocument parse_back(const std::string& xml) {
  ParsedDocument parsed;
  // Value initialisation leaves the callbacks that are not set as null, and GLib skips those.
  GMarkupParser parser{};
  // The callbacks are C function pointers, so the lambdas cannot capture; the result is reached
  // through the user data pointer instead.
  parser.start_element = [](GMarkupParseContext*, const gchar* name, const gchar** keys,
                            const gchar** values, gpointer data, GError**) {
    std::string entry = name;
    for (int i = 0; keys[i] != nullptr; ++i) entry += std::string(" ") + keys[i] + "=" + values[i];
    static_cast<ParsedDocument*>(data)->elements.push_back(entry);
    // Adds an empty entry at the start tag, so an element such as <text id="2"/>, which has no
    // text to report, still counts, and the text callback has an entry to append to.
    if (std::string(name) == "text") static_cast<ParsedDocument*>(data)->texts.emplace_back();
  };
  // The text is not null-terminated and may arrive in several pieces, so it is appended by length.
  parser.text = [](GMarkupParseContext* context, const gchar* text, gsize length, gpointer data,
                   GError**) {
    auto* doc = static_cast<ParsedDocument*>(data);
    if (std::string(g_markup_parse_context_get_element(context)) == "text")
      doc->texts.back().append(text, length);
  };
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &parsed, nullptr);
  GError* error = nullptr;
  // end_parse runs only if the first step succeeded; it catches input that stops with elements
  // still open. Either failure fills error.
  bool ok =
      g_markup_parse_context_parse(context, xml.data(), static_cast<gssize>(xml.size()), &error) &&
      g_markup_parse_context_end_parse(context, &error);
  g_markup_parse_context_free(context);
  if (!ok) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("not well-formed: " + message + " in " + xml);
  }
  return parsed;
}

TEST(ToastDocument, HoldsExactlyTheTreeWithoutAnImage) {
  auto document = build_toast_document({"a < b & c", "Body", std::nullopt});
  EXPECT_EQ(
      document.get_xml(),
      "<toast><visual><binding template=\"ToastGeneric\"><text id=\"1\">a &lt; b &amp; c</text>"
      "<text id=\"2\">Body</text></binding></visual><audio loop=\"false\" "
      "silent=\"true\"/></toast>");
}

TEST(ToastDocument, PutsTheImageAfterBothTexts) {
  // An empty body must still give a second text element. In the attribute, quotes and the
  // ampersand are escaped, while the %20 already in the address stays as it is.
  auto document = build_toast_document({"a < b & c", "", "file:///tmp/a%20b/x.png?\"q\"&r"});
  EXPECT_EQ(
      document.get_xml(),
      "<toast><visual><binding template=\"ToastGeneric\"><text id=\"1\">a &lt; b &amp; c</text>"
      "<text id=\"2\"/><image id=\"1\" src=\"file:///tmp/a%20b/x.png?&quot;q&quot;&amp;r\" "
      "placement=\"appLogoOverride\" hint-crop=\"circle\"/></binding></visual>"
      "<audio loop=\"false\" silent=\"true\"/></toast>");
  // Reading back shows that the escapes undo to the original address, not just that the output
  // matches a fixed string.
  ParsedDocument parsed = parse_back(document.get_xml());
  EXPECT_EQ(parsed.elements,
            (std::vector<std::string>{
                "toast", "visual", "binding template=ToastGeneric", "text id=1", "text id=2",
                "image id=1 src=file:///tmp/a%20b/x.png?\"q\"&r placement=appLogoOverride "
                "hint-crop=circle",
                "audio loop=false silent=true"}));
}

// Markup in the texts never becomes part of the document's structure.
TEST(ToastDocument, TextsReadBackExactlyAsGiven) {
  // The first body tries to close its element and open a third text. The second pair holds
  // comment, instruction and reference syntax: "&#60;" must come back as those five characters,
  // not as "<". The third has multi-byte text and a CR LF, which parsers would reduce to a newline
  // if it were written raw.
  const std::pair<std::string, std::string> cases[] = {
      {"a < b & c", "<b>bold</b> &amp; </text><text id=\"3\">x"},
      {"]]> <!-- --> <?pi?> &#60;", "quotes \" ' and > alone"},
      {"Café 東京 😀", "line one\nline two\r\nend\twith tab"},
      {"", ""},
  };
  for (const auto& [title, body] : cases) {
    auto document = build_toast_document({title, body, std::nullopt});
    ParsedDocument parsed = parse_back(document.get_xml());
    // The six are toast, visual, binding, two texts and audio; markup that leaked out of a text
    // would raise the count.
    ASSERT_EQ(parsed.elements.size(), 6u) << document.get_xml();
    ASSERT_EQ(parsed.texts.size(), 2u);
    EXPECT_EQ(parsed.texts[0], title);
    EXPECT_EQ(parsed.texts[1], body);
  }
}

TEST(ToastDocument, ControlCharactersBecomeReferences) {
  // The explicit length of 4 keeps the embedded null; without it the string would end after
  // "a\x01".
  auto document = build_toast_document({std::string("a\x01\0b", 4), "c\rd", std::nullopt});
  std::string xml = document.get_xml();
  // Searches the raw output instead of using parse_back, because XML does not permit a reference
  // to character 0 and a parser would reject it.
  EXPECT_NE(xml.find("<text id=\"1\">a&#x1;&#x0;b</text>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<text id=\"2\">c&#xD;d</text>"), std::string::npos) << xml;
  // The tree itself keeps the texts unchanged.
  const auto* binding = document.document_element()->children()[0].children_named("binding")[0];
  EXPECT_EQ(binding->children()[0].inner_text(), std::string("a\x01\0b", 4));
}

}  // namespace
}  // namespace talvexia
