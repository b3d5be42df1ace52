/*
 * Reads XML into a flat array of element positions, m_aPos, linked by parent, first-child and
 * next-sibling indices, with entry 0 as a virtual root. A token is a whitespace-free run, a quoted
 * string or one special character; FindToken walks them and every reader builds on it. After
 * ParseDocument, FindElement, EnterElement and LeaveElement move a cursor of parent, current and
 * child indices. GetAttribute reads the current element's start tag. DecodeXmlBytes turns file
 * bytes into the text to parse.
 */
#include "Markup.h"

#include <QByteArray>

namespace kvc {
namespace {

bool IsWhitespace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r';
}

bool IsSpecial(QChar c) {
    switch (c.unicode()) {
    case u'<':
    case u'>':
    case u'=':
    case u'\\':
    case u'/':
    case u'?':
    case u'!':
        return true;
    default:
        return false;
    }
}

} // namespace

// nL and nR are inclusive; an empty quoted string such as "" at 5 gives nL 6, nR 5 and so an empty
// view.
QStringView CMarkup::TokenText(const TokenPos& token) const {
    if (token.nR < token.nL) {
        return {};
    }
    return QStringView(m_strDoc).mid(token.nL, token.nR - token.nL + 1);
}

// Continues from token.nNext; at the document's end it sets all three positions to the length and
// returns false.
bool CMarkup::FindToken(TokenPos& token) const {
    const int len = static_cast<int>(m_strDoc.size());
    int n = token.nNext;
    while (n < len && IsWhitespace(m_strDoc[n])) {
        ++n;
    }
    if (n >= len) {
        token.nL = token.nR = token.nNext = len;
        token.bIsString = false;
        return false;
    }
    const QChar c = m_strDoc[n];
    // A quote without its closing partner runs to the end of the document.
    if (c == u'"' || c == u'\'') {
        token.bIsString = true;
        token.nL = n + 1;
        const int close = static_cast<int>(m_strDoc.indexOf(c, n + 1));
        if (close < 0) {
            token.nR = len - 1;
            token.nNext = len;
        } else {
            token.nR = close - 1;
            token.nNext = close + 1;
        }
        return true;
    }
    token.bIsString = false;
    token.nL = n;
    // A run ends at a null character, whitespace or a special character.
    while (n < len && !m_strDoc[n].isNull() && !IsWhitespace(m_strDoc[n]) && !IsSpecial(m_strDoc[n])) {
        ++n;
    }
    if (n == token.nL) {
        ++n; // a special character is a token of its own
    }
    token.nR = n - 1;
    token.nNext = n;
    return true;
}

// The token must be a prefix of name followed only by the end, a space, "=", "/" or "["; "item"
// matches "item" and "item[2]" but not "items", and "items" does not match "item".
bool CMarkup::TokenMatches(const TokenPos& token, QStringView name) const {
    const QStringView text = TokenText(token);
    if (text.isEmpty() || text.size() > name.size() || name.left(text.size()) != text) {
        return false;
    }
    if (name.size() == text.size()) {
        return true;
    }
    const QChar next = name[text.size()];
    return next == u' ' || next == u'=' || next == u'/' || next == u'[';
}

// The first token after "<", empty when it is a string or missing.
QStringView CMarkup::TagName(int iPos) const {
    TokenPos token;
    token.nNext = m_aPos[iPos].nStartL + 1;
    if (!FindToken(token) || token.bIsString) {
        return {};
    }
    return TokenText(token);
}

void CMarkup::SetError(const char* text, int iPosOfName) {
    m_strError = QString::fromUtf8(text);
    // Only an element index above 0 fills "%s" with that element's tag name.
    if (iPosOfName > 0) {
        m_strError.replace(QStringLiteral("%s"), TagName(iPosOfName).toString());
    }
}

void CMarkup::ResetCursor() {
    m_iPosParent = 0;
    m_iPos = 0;
    m_iPosChild = 0;
    m_nNodeType = 0;
}

// Grows by half again, or by 8 when that adds nothing: size 0 becomes 8, 1 becomes 9, 16 becomes
// 24.
int CMarkup::TakeFreePos() {
    if (m_iPosFree >= static_cast<int>(m_aPos.size())) {
        const size_t grown = m_aPos.size() + m_aPos.size() / 2;
        m_aPos.resize(grown > m_aPos.size() ? grown : m_aPos.size() + 8);
    }
    return m_iPosFree++;
}

// Returns the index just past the skipped node, or -1 when its end is not found.
int CMarkup::SkipNode(int nLeft) const {
    const int len = static_cast<int>(m_strDoc.size());
    if (nLeft + 2 >= len) {
        return -1; // "<" followed by fewer than two characters
    }
    const QChar first = m_strDoc[nLeft + 1];
    const QChar second = m_strDoc[nLeft + 2];
    QString terminator;
    // The two characters after "<" choose the end: "?" a processing instruction, "[" CDATA, "-" a
    // comment; anything else is read as a declaration.
    if (first == u'?') {
        terminator = QStringLiteral("?>");
    } else if (second == u'[') {
        terminator = QStringLiteral("]]>");
    } else if (second == u'-') {
        terminator = QStringLiteral("-->");
    }
    if (!terminator.isEmpty()) {
        const qsizetype found = m_strDoc.indexOf(terminator, nLeft);
        if (found < 0) {
            return -1;
        }
        return static_cast<int>(found + terminator.size());
    }
    // A document type declaration: its internal subset may hold ">" inside brackets.
    TokenPos token;
    token.nNext = nLeft + 1;
    int depth = 0;
    // Quoted strings are skipped, so a ">" inside quotes does not end the declaration.
    while (FindToken(token)) {
        if (token.bIsString) {
            continue;
        }
        const QChar c = m_strDoc[token.nL];
        if (c == u'[') {
            ++depth;
        } else if (c == u']') {
            --depth;
        } else if (c == u'>' && depth <= 0) {
            return token.nNext;
        }
    }
    return -1;
}

// Takes an entry for the next element under iPosParent and reads its start tag. The parent's
// nEndL is the search position and is moved forward as markup is passed over.
CMarkup::Begin CMarkup::BeginElem(int iPosParent, int& iPos) {
    iPos = TakeFreePos();
    m_aPos[iPos] = ElemPos{};
    m_aPos[iPos].iElemParent = iPosParent;

    TokenPos token;
    for (;;) {
        const qsizetype lt = m_strDoc.indexOf(u'<', m_aPos[iPosParent].nEndL);
        if (lt < 0) {
            SetError("Element tag not found");
            // Every error path gives the entry back by decrementing m_iPosFree, which works
            // because it was the last one taken.
            --m_iPosFree;
            return Begin::Error;
        }
        m_aPos[iPos].nStartL = static_cast<int>(lt);
        m_aPos[iPosParent].nEndL = static_cast<int>(lt);
        token.nNext = static_cast<int>(lt) + 1;
        if (!FindToken(token)) {
            SetError("Abrupt end within tag");
            --m_iPosFree;
            return Begin::Error;
        }
        if (token.bIsString) {
            SetError("Tag starts with quote");
            --m_iPosFree;
            return Begin::Error;
        }
        const QChar c = m_strDoc[token.nL];
        // Declarations, comments and instructions are skipped by moving the parent's search
        // position past them, then looking for the next "<".
        if (c == u'?' || c == u'!') {
            const int after = SkipNode(static_cast<int>(lt));
            if (after < 0) {
                SetError("Invalid node");
                --m_iPosFree;
                return Begin::Error;
            }
            m_aPos[iPosParent].nEndL = after;
            continue;
        }
        if (c == u'/') {
            --m_iPosFree; // the parent's end tag: no more children
            return Begin::ParentEnds;
        }
        break;
    }
    const qsizetype gt = m_strDoc.indexOf(u'>', token.nNext);
    if (gt < 0) {
        SetError("End of tag not found");
        --m_iPosFree;
        return Begin::Error;
    }
    ElemPos& pos = m_aPos[iPos];
    pos.nStartR = static_cast<int>(gt);
    // "/>" closes the element at once: nEndL points at "/" and nEndR at ">".
    if (m_strDoc[gt - 1] == u'/') {
        pos.nEndL = pos.nStartR - 1;
        pos.nEndR = pos.nStartR;
        return Begin::Complete;
    }
    // The content starts after ">", and nEndL serves as the search position for its children.
    pos.nEndL = pos.nStartR + 1;
    return Begin::HasContent;
}

// Reads the end tag of an element whose children have all been parsed.
bool CMarkup::FinishElem(int iPos) {
    // The end tag is the next "<" after the last child; text before it is passed over.
    const qsizetype lt = m_strDoc.indexOf(u'<', m_aPos[iPos].nEndL);
    if (lt < 0) {
        SetError("End tag of %s element not found", iPos);
        return false;
    }
    const QStringView name = TagName(iPos);
    TokenPos token;
    token.nNext = static_cast<int>(lt) + 1;
    int tokens = 0;
    bool closed = false;
    while (FindToken(token)) {
        if (token.bIsString) {
            continue;
        }
        // A lone ">" ends the tag; before it, the first counted token must be "/" and the second
        // the element's name.
        if (m_strDoc[token.nL] == u'>' && token.nR == token.nL) {
            closed = true;
            break;
        }
        ++tokens;
        if (tokens == 1 && !(token.nR == token.nL && m_strDoc[token.nL] == u'/')) {
            SetError("Expecting end tag of element %s", iPos);
            return false;
        }
        if (tokens == 2 && !TokenMatches(token, name)) {
            SetError("End tag does not correspond to %s", iPos);
            return false;
        }
    }
    // "</>" closes with only one token and so fails here.
    if (!closed || tokens < 2) {
        SetError("End tag not completed for element %s", iPos);
        return false;
    }
    // nEndL now marks the end tag's "<" and nEndR its ">".
    m_aPos[iPos].nEndL = static_cast<int>(lt);
    m_aPos[iPos].nEndR = token.nL;
    return true;
}

// Parses one element under iPosParent with its whole subtree. Nesting is followed with an
// explicit stack instead of recursion, so a deeply nested document cannot exhaust the thread's
// stack. Returns the element's index, 0 when the parent's end tag came first, -1 on error.
int CMarkup::ParseElem(int iPosParent) {
    struct Open {
        int iPos;
        int iPrevChild;
    };
    int iPos = 0;
    switch (BeginElem(iPosParent, iPos)) {
    case Begin::Error:
        return -1;
    case Begin::ParentEnds:
        return 0;
    case Begin::Complete:
        return iPos;
    case Begin::HasContent:
        break;
    }
    // Each open element remembers its last linked child; 0 means none yet.
    std::vector<Open> open{{iPos, 0}};
    for (;;) {
        const int iPosOpen = open.back().iPos;
        int iChild = 0;
        const Begin begin = BeginElem(iPosOpen, iChild);
        if (begin == Begin::Error) {
            return -1;
        }
        if (begin == Begin::HasContent) {
            open.push_back({iChild, 0});
            continue;
        }
        // When the open element's own end tag comes, it is finished and popped and then linked as
        // a complete child of the element below it.
        if (begin == Begin::ParentEnds) {
            if (!FinishElem(iPosOpen)) {
                return -1;
            }
            iChild = iPosOpen;
            open.pop_back();
            if (open.empty()) {
                return iChild;
            }
        }
        // iChild is complete: link it under the element that is open now.
        Open& parent = open.back();
        if (parent.iPrevChild == 0) {
            m_aPos[parent.iPos].iElemChild = iChild;
        } else {
            m_aPos[parent.iPrevChild].iElemNext = iChild;
        }
        parent.iPrevChild = iChild;
        // The parent's search moves past the child's end, so the next BeginElem starts after it.
        m_aPos[parent.iPos].nEndL = m_aPos[iChild].nEndR + 1;
    }
}

bool CMarkup::ParseDocument(const QString& text) {
    // Entry 0 is the root, so entries are handed out from 1.
    m_iPosFree = 1;
    ResetCursor();
    m_strDoc = text;
    m_strError.clear();
    // Starting capacity is one entry per 64 characters plus 8; e.g. 6,400 characters give 108
    // entries.
    const size_t wanted = static_cast<size_t>(m_strDoc.size() / 64 + 8);
    if (m_aPos.size() < wanted) {
        m_aPos.resize(wanted);
    }
    int result = -1;
    if (!m_strDoc.isEmpty()) {
        m_aPos[0] = ElemPos{};
        // Only the first top-level element is parsed; text after its end tag is not read.
        result = ParseElem(0);
        // A result of 0 means an end tag came before any element.
        if (result == 0) {
            SetError("Element tag not found");
            result = -1;
        }
    }
    if (result > 0) {
        m_aPos[0].iElemChild = result;
        ResetCursor();
        return true;
    }
    // On failure the root and free index are reset, so the finders report nothing.
    m_aPos[0] = ElemPos{};
    m_iPosFree = 1;
    ResetCursor();
    return false;
}

bool CMarkup::FindElement(QStringView name) {
    // m_iPosFree at 1 means no document is parsed.
    if (m_aPos.empty() || m_iPosFree <= 1) {
        return false;
    }
    // Continues after the current element, or from the parent's first child when there is none, so
    // repeated calls walk the siblings in order.
    int candidate = m_iPos != 0 ? m_aPos[m_iPos].iElemNext : m_aPos[m_iPosParent].iElemChild;
    while (candidate != 0) {
        // An empty name takes the first candidate.
        if (name.isEmpty()) {
            break;
        }
        TokenPos token;
        token.nNext = m_aPos[candidate].nStartL + 1;
        if (FindToken(token) && !token.bIsString && TokenMatches(token, name)) {
            break;
        }
        candidate = m_aPos[candidate].iElemNext;
    }
    if (candidate == 0) {
        return false;
    }
    m_iPosParent = m_aPos[candidate].iElemParent;
    m_iPos = candidate;
    m_iPosChild = 0;
    m_nNodeType = MNT_ELEMENT;
    return true;
}

bool CMarkup::EnterElement() {
    if (m_iPos == 0 || m_nNodeType != MNT_ELEMENT) {
        return false;
    }
    m_iPosParent = m_iPos;
    // The remembered child becomes current; after FindElement it is 0, which leaves the cursor
    // before the first child.
    m_iPos = m_iPosChild;
    m_iPosChild = 0;
    m_nNodeType = m_iPos != 0 ? MNT_ELEMENT : 0;
    return true;
}

bool CMarkup::LeaveElement() {
    if (m_iPosParent == 0) {
        return false;
    }
    // The element being left is remembered, so a following EnterElement comes back to it.
    m_iPosChild = m_iPos;
    m_iPos = m_iPosParent;
    m_iPosParent = m_aPos[m_iPos].iElemParent;
    m_nNodeType = MNT_ELEMENT;
    return true;
}

QString CMarkup::GetAttribute(QStringView name) const {
    if (m_iPos == 0 || m_nNodeType != MNT_ELEMENT || name.isEmpty()) {
        return {};
    }
    TokenPos token;
    token.nNext = m_aPos[m_iPos].nStartL + 1;
    // In `<a id="7">` the tokens are a (0), id (1), = (2) and "7" (3); the value is the token two
    // after the name.
    int count = 0; // the tag name is token 0
    int nameAt = -1;
    bool found = false;
    while (FindToken(token)) {
        const bool single = !token.bIsString && token.nL == token.nR;
        const QChar c = token.nL < m_strDoc.size() ? m_strDoc[token.nL] : QChar();
        // Reaching ">", "/" or "?" ends the tag without a value.
        if (single && (c == u'>' || c == u'/' || c == u'?')) {
            return {};
        }
        if (nameAt >= 0 && count == nameAt + 2) {
            if (!token.bIsString) {
                return {}; // name=value without quotes
            }
            found = true;
            break;
        }
        // Only the first match counts, and strings and "=" tokens are never taken for the name.
        if (nameAt < 0 && count > 0 && !token.bIsString && !(single && c == u'=') &&
            TokenMatches(token, name)) {
            nameAt = count;
        }
        ++count;
    }
    if (!found) {
        return {};
    }
    const QStringView raw = TokenText(token);
    QString value;
    value.reserve(raw.size());
    static const struct {
        QStringView ref;
        QChar ch;
    } kEntities[] = {
        {u"lt;", u'<'}, {u"amp;", u'&'}, {u"gt;", u'>'}, {u"apos;", u'\''}, {u"quot;", u'"'},
    };
    // Only these five named entities are decoded; "a&amp;b" becomes "a&b", and any other "&" is
    // kept as it is.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'&') {
            const QStringView rest = raw.mid(i + 1);
            bool replaced = false;
            for (const auto& e : kEntities) {
                if (rest.startsWith(e.ref)) {
                    value += e.ch;
                    i += e.ref.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) {
                continue;
            }
        }
        value += raw[i];
    }
    return value;
}

// Bytes starting FF FE are read as little-endian UTF-16, anything else as UTF-8 up to the first
// zero byte.
bool DecodeXmlBytes(const QByteArray& bytes, QString& text) {
    const qsizetype size = bytes.size();
    const char* data = bytes.constData(); // QByteArray keeps a zero after the data
    qsizetype textUnits = 0;
    if (size >= 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
        static_cast<unsigned char>(data[1]) == 0xFE) {
        // The two zero bytes after the data end an odd last byte as a unit of its own.
        const qsizetype units = (size - 2 + 1) / 2;
        text.resize(0);
        text.reserve(units);
        for (qsizetype u = 0; u < units; ++u) {
            const qsizetype b = 2 + 2 * u;
            const unsigned lo = static_cast<unsigned char>(data[b]);
            const unsigned hi = b + 1 < size ? static_cast<unsigned char>(data[b + 1]) : 0u;
            const char16_t unit = static_cast<char16_t>(lo | (hi << 8));
            // A zero unit ends the text.
            if (unit == 0) {
                break;
            }
            text += QChar(unit);
        }
        textUnits = text.size();
    } else {
        // 8-bit text is UTF-8. The length test counts the bytes before the first zero byte:
        // counting converted characters would refuse valid text that is mostly multi-byte.
        const qsizetype nonZero = qstrnlen(data, static_cast<size_t>(size));
        text = QString::fromUtf8(data, nonZero);
        textUnits = nonZero;
    }
    // The text is accepted when it holds at least half the byte count less 20 units; 100 UTF-8
    // bytes with a zero at byte 20 give 20 < 30 and are refused.
    return textUnits >= size / 2 - 20;
}

} // namespace kvc
