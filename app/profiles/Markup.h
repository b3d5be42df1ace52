#pragma once
// The small read-only XML reader of the profile catalogue. It keeps the whole document as one
// UTF-16 string and builds, in one pass, a table of where each element's tags lie and how the
// elements nest; callers walk it with a cursor (parent, current element, child) and read
// attributes straight from the start tag on demand. Nothing is ever written.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace kvc {

struct ElemPos {
    int32_t nStartL = 0; // "<" of the start tag
    int32_t nStartR = 0; // ">" of the start tag
    int32_t nEndL = 0;   // "<" of the end tag, or the "/" of an empty-element tag
    int32_t nEndR = 0;   // ">" that ends the element
    int32_t iElemParent = 0;
    int32_t iElemChild = 0; // first child, 0 if none
    int32_t iElemNext = 0;  // next sibling, 0 if none
};

class CMarkup {
public:
    enum NodeKind {
        MNT_ELEMENT = 1,
        MNT_TEXT = 2,
        MNT_WHITESPACE = 4,
        MNT_CDATA_SECTION = 8,
        MNT_PROCESSING_INSTRUCTION = 16,
        MNT_COMMENT = 32,
        MNT_DOCUMENT_TYPE = 64,
    };

    // Replaces the document and rebuilds the element table; true when a root element parsed.
    bool ParseDocument(const QString& text);
    // Next sibling under the current parent named `name` (any element when empty); the cursor
    // stays put when none follows.
    bool FindElement(QStringView name = {});
    bool EnterElement();
    bool LeaveElement();
    // Entity-decoded value of a quoted attribute of the current element; empty when absent.
    QString GetAttribute(QStringView name) const;

    const QString& GetError() const { return m_strError; }
    const QString& GetDoc() const { return m_strDoc; }
    // Length of the element table (entries allocated, not entries used); for tests of sizing.
    int ElementTableLength() const { return static_cast<int>(m_aPos.size()); }
    int ElementsUsed() const { return m_iPosFree - 1; }

private:
    struct TokenPos {
        int nL = 0;
        int nR = -1;
        int nNext = 0;
        bool bIsString = false;
    };
    enum class Begin { Error, ParentEnds, Complete, HasContent };

    bool FindToken(TokenPos& token) const;
    bool TokenMatches(const TokenPos& token, QStringView name) const;
    QStringView TokenText(const TokenPos& token) const;
    int TakeFreePos();
    int ParseElem(int iPosParent);
    Begin BeginElem(int iPosParent, int& iPos);
    bool FinishElem(int iPos);
    // Returns the index one past the skipped node, or -1 when the node does not end.
    int SkipNode(int nLeft) const;
    void ResetCursor();
    void SetError(const char* text, int iPosOfName = 0);
    QStringView TagName(int iPos) const;

    QString m_strDoc;
    QString m_strError;
    std::vector<ElemPos> m_aPos;
    int m_iPosParent = 0;
    int m_iPos = 0;
    int m_iPosChild = 0;
    int m_iPosFree = 1;
    int m_nNodeType = 0;
};

// Reads a file into document text (UTF-16 after a 0xFF 0xFE mark, otherwise UTF-8) and parses
// it into `markup`. Failures are logged at level 1 and return false.
bool LoadXmlTextFile(const QString& path, CMarkup& markup);

// The decoding step of LoadXmlTextFile without the file: bytes in, text out; false when the
// text stops short of the data (zero bytes: binary data or UTF-16 without its mark).
bool DecodeXmlBytes(const QByteArray& bytes, QString& text);

// Files above this size are refused before they are read: a profile file is a few kilobytes,
// and reading an arbitrary huge file would take several times its size in memory.
constexpr qint64 kMaxXmlFileBytes = 4 * 1024 * 1024;

} // namespace kvc
