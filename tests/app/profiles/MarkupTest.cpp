/*
 * Tests the CMarkup reader. ParseDocument builds an element table from a QString and, on failure,
 * keeps an error text and leaves the table empty. FindElement, EnterElement and LeaveElement then
 * move a cursor that only goes forward among siblings and steps down or up one level. GetAttribute
 * reads from the element under the cursor. Each parse starts from scratch, discarding the previous
 * table and cursor.
 */
#include "Markup.h"

#include <gtest/gtest.h>

#include <QString>

using kvc::CMarkup;

// Lets gtest print QStrings in failure messages as quoted UTF-8 text. It sits outside the
// anonymous namespace so gtest can find it for QString.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Walks a path of element names from the document level, entering every element but the last.
bool Walk(CMarkup& xml, std::initializer_list<const char16_t*> names) {
    // The first name is searched at the current level. Each later name first enters the element
    // just found, so {root, b, y} leaves y current without entering it.
    bool first = true;
    for (const char16_t* name : names) {
        if (!first && !xml.EnterElement()) {
            return false;
        }
        first = false;
        if (!xml.FindElement(QStringView(name))) {
            return false;
        }
    }
    return true;
}

struct ParseCase {
    const char* name;
    const char16_t* doc;
    bool parses;
    const char* error; // expected error text when it does not parse
};

const ParseCase kParseCases[] = {
    {"empty text", u"", false, ""},
    {"declaration and comment only", u"<?xml version=\"1.0\"?><!-- nothing -->", false,
     "Element tag not found"},
    {"plain text", u"hello", false, "Element tag not found"},
    {"only whitespace after <", u"<   ", false, "Abrupt end within tag"},
    {"quoted tag name", u"<\"a\"></a>", false, "Tag starts with quote"},
    {"unterminated comment", u"<!-- never ends <a/>", false, "Invalid node"},
    {"unterminated processing instruction", u"<?xml version='1.0' <a/>", false, "Invalid node"},
    {"< with one character after it", u"<!", false, "Invalid node"},
    {"start tag without >", u"<a b=\"1\"", false, "End of tag not found"},
    // The search for a child meets the end of the text before any end tag is looked for.
    {"no end tag", u"<a>text", false, "Element tag not found"},
    {"end tag of another element", u"<a><b></a>", false, "End tag does not correspond to b"},
    {"second end tag token is a different name", u"<a></ab>", false, "End tag does not correspond to a"},
    {"end tag not closed", u"<a></a", false, "End tag not completed for element a"},
    {"end tag without name", u"<a></>", false, "End tag not completed for element a"},
    {"empty element", u"<a/>", true, ""},
    {"empty element with attributes", u"<a x=\"1\" />", true, ""},
    {"nested with text", u"<a> t <b>x</b> <c/> </a>", true, ""},
    {"declaration, doctype with internal subset, comment, CDATA",
     u"<?xml version=\"1.0\"?>\n<!DOCTYPE a [ <!ELEMENT a ANY> ]>\n<!-- c -->"
     u"<a><![CDATA[ <b> not an element </b> ]]><b/></a>",
     true, ""},
    {"only the first top-level element is parsed", u"<a/><b><<<", true, ""},
    {"end tag with trailing blanks", u"<a></a  >", true, ""},
    {"end tag name is a prefix of the start tag name", u"<abc></ab>", false,
     "End tag does not correspond to abc"},
    {"CDATA that does not end", u"<a><![CDATA[ x </a>", false, "Invalid node"},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ResultAndError) {
    const ParseCase& c = GetParam();
    CMarkup xml;
    // The row text is a zero-terminated UTF-16 literal, which fromUtf16 reads up to its
    // terminator.
    EXPECT_EQ(xml.ParseDocument(QString::fromUtf16(c.doc)), c.parses);
    if (!c.parses) {
        EXPECT_EQ(xml.GetError(), QString::fromUtf8(c.error));
        EXPECT_EQ(xml.ElementsUsed(), 0) << "a failed parse empties the element table";
        EXPECT_FALSE(xml.FindElement());
    } else {
        EXPECT_TRUE(xml.FindElement());
    }
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_', as in "empty_text". Rows must therefore stay distinct after this mapping.
INSTANTIATE_TEST_SUITE_P(Markup, ParseTable, ::testing::ValuesIn(kParseCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return n;
});

struct AttributeCase {
    const char16_t* startTag; // the root's start tag; the attribute asked for is "v"
    const char16_t* expected;
};

// The rows show that single and double quotes work, blanks around '=' are allowed and an unquoted
// value reads as empty. Names match whole ("vv" is not "v", and the value "v" is not a name). The
// five named entities are decoded once only, so "&amp;lt;" gives "&lt;". Numeric references and
// cut-off entities are left unchanged.
const AttributeCase kAttributeCases[] = {
    {u"<r v=\"plain\"/>", u"plain"},
    {u"<r v='single'/>", u"single"},
    {u"<r v = \"blanks around\" />", u"blanks around"},
    {u"<r v=unquoted/>", u""},
    {u"<r w=\"1\"/>", u""},
    {u"<r vv=\"1\" v=\"2\"/>", u"2"},
    {u"<r x=\"v\" v=\"3\"/>", u"3"},
    {u"<r v=\"a &amp; b &lt; c &#65; &gt;&apos;&quot;\"/>", u"a & b < c &#65; >'\""},
    {u"<r v=\"&amp;lt;\"/>", u"&lt;"},
    {u"<r v=\"cut &am\"/>", u"cut &am"},
    {u"<r v=\"&\"/>", u"&"},
    {u"<r v=\"\"/>", u""},
    {u"<r/>", u""},
    {u"<r a=\"1\"/>", u""},
    {u"<r v=\"x\">", u"x"},
};

TEST(Markup, AttributeTable) {
    for (const AttributeCase& c : kAttributeCases) {
        const QString start = QString::fromUtf16(c.startTag);
        SCOPED_TRACE(start.toStdString());
        // Empty-element tags stand alone; an open start tag gets its end tag.
        const QString doc = start.endsWith(QStringLiteral("/>")) ? start : start + QStringLiteral("</r>");
        CMarkup xml;
        ASSERT_TRUE(xml.ParseDocument(doc));
        EXPECT_EQ(xml.GetAttribute(u"v"), QString()) << "no current element before FindElement";
        ASSERT_TRUE(xml.FindElement(u"r"));
        EXPECT_EQ(xml.GetAttribute(u"v"), QString::fromUtf16(c.expected));
    }
}

TEST(Markup, CursorMovesForwardOnlyAndNests) {
    CMarkup xml;
    ASSERT_TRUE(xml.ParseDocument(QStringLiteral("<root><a n=\"1\"/><b n=\"2\"><x/><y n=\"y\"/></b>"
                                                 "<c n=\"3\"/><b n=\"4\"/></root>")));
    EXPECT_FALSE(xml.EnterElement()) << "nothing current yet";
    EXPECT_FALSE(xml.LeaveElement()) << "already at document level";
    EXPECT_FALSE(xml.FindElement(u"a")) << "a is not at document level";
    ASSERT_TRUE(xml.FindElement(u"root"));
    ASSERT_TRUE(xml.EnterElement());
    // The search passes over a and the first b to reach c, and the cursor cannot come back to
    // them.
    ASSERT_TRUE(xml.FindElement(u"c"));
    EXPECT_EQ(xml.GetAttribute(u"n"), QStringLiteral("3"));
    EXPECT_FALSE(xml.FindElement(u"a")) << "searches never go back";
    EXPECT_EQ(xml.GetAttribute(u"n"), QStringLiteral("3")) << "a failed search leaves the cursor";
    ASSERT_TRUE(xml.FindElement(u"b"));
    EXPECT_EQ(xml.GetAttribute(u"n"), QStringLiteral("4"));
    EXPECT_FALSE(xml.FindElement());

    CMarkup again;
    // GetDoc returns text that parses again, and the second reader starts with its own cursor at
    // document level.
    ASSERT_TRUE(again.ParseDocument(xml.GetDoc()));
    ASSERT_TRUE(Walk(again, {u"root", u"b", u"y"}));
    EXPECT_EQ(again.GetAttribute(u"n"), QStringLiteral("y"));
    ASSERT_TRUE(again.LeaveElement());
    EXPECT_EQ(again.GetAttribute(u"n"), QStringLiteral("2")) << "leaving makes the parent current";
    ASSERT_TRUE(again.EnterElement()) << "re-entering resumes at the remembered child";
    EXPECT_FALSE(again.FindElement(u"x")) << "x lies before the remembered child y";
    ASSERT_TRUE(again.LeaveElement());
    ASSERT_TRUE(again.FindElement(u"c"));
    EXPECT_TRUE(again.EnterElement()) << "an empty element can be entered";
    EXPECT_FALSE(again.FindElement()) << "but has no children";
}

TEST(Markup, NameMatchIsExactForWholeNames) {
    CMarkup xml;
    // "codecs" is longer and "Codec" differs in case, so only the third child matches.
    ASSERT_TRUE(xml.ParseDocument(QStringLiteral("<r><codecs/><Codec/><codec v=\"ok\"/></r>")));
    ASSERT_TRUE(Walk(xml, {u"r", u"codec"}));
    EXPECT_EQ(xml.GetAttribute(u"v"), QStringLiteral("ok"));
}

// The document is 8,007 characters long, so the starting table holds 8,007 / 64 + 8 = 133 entries,
// and parsing must grow it to fit 2,001 elements. "<r/>" has 4 characters and gets 4 / 64 + 8 = 8.
TEST(Markup, ElementTableIsSizedFromTheTextAndGrows) {
    // 2,000 empty children: far more than (length / 64) + 8 entries.
    QString doc = QStringLiteral("<r>");
    for (int i = 0; i < 2000; ++i) {
        doc += QStringLiteral("<e/>");
    }
    doc += QStringLiteral("</r>");
    CMarkup xml;
    ASSERT_TRUE(xml.ParseDocument(doc));
    EXPECT_EQ(xml.ElementsUsed(), 2001);
    EXPECT_GE(xml.ElementTableLength(), 2002);
    ASSERT_TRUE(Walk(xml, {u"r"}));
    ASSERT_TRUE(xml.EnterElement());
    int seen = 0;
    while (xml.FindElement(u"e")) {
        ++seen;
    }
    EXPECT_EQ(seen, 2000);

    CMarkup small;
    const QString tiny = QStringLiteral("<r/>");
    ASSERT_TRUE(small.ParseDocument(tiny));
    EXPECT_EQ(small.ElementTableLength(), tiny.size() / 64 + 8);
}

TEST(Markup, DeepNestingParsesWithoutRecursion) {
    // 200,000 levels would need as many stack frames in a recursive parser. Each level adds seven
    // characters, "<a>" plus "</a>", hence the reserve.
    const int depth = 200000;
    QString doc;
    doc.reserve(depth * 7 + 8);
    for (int i = 0; i < depth; ++i) {
        doc += QStringLiteral("<a>");
    }
    for (int i = 0; i < depth; ++i) {
        doc += QStringLiteral("</a>");
    }
    CMarkup xml;
    ASSERT_TRUE(xml.ParseDocument(doc));
    EXPECT_EQ(xml.ElementsUsed(), depth);

    // This fails with the same error as the single "no end tag" row, even at this depth.
    doc.chop(4); // the root's end tag is missing
    EXPECT_FALSE(xml.ParseDocument(doc));
    EXPECT_EQ(xml.GetError(), QStringLiteral("Element tag not found"));
}

TEST(Markup, ParseDocumentReplacesEverything) {
    CMarkup xml;
    ASSERT_TRUE(xml.ParseDocument(QStringLiteral("<a><b/></a>")));
    ASSERT_TRUE(Walk(xml, {u"a", u"b"}));
    // The failed parse clears the table from the earlier parse, so no element is found afterwards.
    EXPECT_FALSE(xml.ParseDocument(QStringLiteral("<a>")));
    EXPECT_FALSE(xml.FindElement());
    ASSERT_TRUE(xml.ParseDocument(QStringLiteral("<z k=\"1\"/>")));
    EXPECT_FALSE(xml.FindElement(u"a"));
    ASSERT_TRUE(xml.FindElement(u"z"));
    EXPECT_EQ(xml.GetAttribute(u"k"), QStringLiteral("1"));
}

} // namespace
