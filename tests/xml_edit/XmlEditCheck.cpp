#include "tests/xml_edit/XmlEditCheck.h"

#include "xml/XmlElementTable.h"

#include <sstream>

namespace {

bool Fail(std::ostringstream& why, const char* what, int edited, int fresh, int a, int b)
{
    why << what << " differs at edited record " << edited << " / fresh record " << fresh << ": " << a
        << " vs " << b;
    return false;
}

// Walks the children of edited record e and fresh record f side by side.
bool CompareChildren(const CXmlDocument& doc, int e, const CXmlDocument& fresh, int f, bool levels,
                     std::ostringstream& why)
{
    XmlElementRecord er{}, fr{};
    doc.GetElementRecord(e, &er);
    fresh.GetElementRecord(f, &fr);
    int ec = er.firstChild, fc = fr.firstChild;
    int last = 0;
    int count = 0;
    while (ec || fc) {
        if (!ec || !fc)
            return Fail(why, "child count", e, f, ec, fc);
        XmlElementRecord a{}, b{};
        if (!doc.GetElementRecord(ec, &a))
            return Fail(why, "record out of range", ec, fc, ec, 0);
        fresh.GetElementRecord(fc, &b);
        if (a.IsReleased())
            return Fail(why, "released record linked", ec, fc, 1, 0);
        if (doc.GetElementNameAt(ec) != fresh.GetElementNameAt(fc)) {
            why << "name differs at " << ec << ": " << Narrow(doc.GetElementNameAt(ec)) << " vs "
                << Narrow(fresh.GetElementNameAt(fc));
            return false;
        }
        if (a.start != b.start)
            return Fail(why, "start", ec, fc, a.start, b.start);
        if (a.length != b.length)
            return Fail(why, "length", ec, fc, a.length, b.length);
        if (a.startTagLength != b.startTagLength)
            return Fail(why, "start-tag length", ec, fc, a.startTagLength, b.startTagLength);
        if (a.endTagLength != b.endTagLength)
            return Fail(why, "end-tag length", ec, fc, a.endTagLength, b.endTagLength);
        if (levels && a.Level() != b.Level())
            return Fail(why, "level", ec, fc, a.Level(), b.Level());
        if (a.parent != e)
            return Fail(why, "parent link", ec, fc, a.parent, e);
        const bool firstChild = count == 0;
        if (a.Has(XML_REC_FIRST_CHILD) != firstChild)
            return Fail(why, "first-child flag", ec, fc, a.Has(XML_REC_FIRST_CHILD), firstChild);
        if (!firstChild && a.previous != last)
            return Fail(why, "previous link", ec, fc, a.previous, last);
        if (a.Has(XML_REC_NO_END_TAG) != b.Has(XML_REC_NO_END_TAG))
            return Fail(why, "no-end-tag flag", ec, fc, a.Has(XML_REC_NO_END_TAG), b.Has(XML_REC_NO_END_TAG));
        if (!CompareChildren(doc, ec, fresh, fc, levels, why))
            return false;
        last = ec;
        ++count;
        ec = a.next;
        fc = b.next;
    }
    if (er.firstChild) {
        XmlElementRecord first{};
        doc.GetElementRecord(er.firstChild, &first);
        if (first.previous != last)
            return Fail(why, "last-child link", er.firstChild, 0, first.previous, last);
    }
    return true;
}

}  // namespace

::testing::AssertionResult IndexMatchesFreshParse(const CXmlDocument& doc, bool compareLevels)
{
    CXmlDocument fresh(doc.GetDocumentText());
    std::ostringstream why;
    XmlElementRecord root{};
    doc.GetElementRecord(0, &root);
    if (root.length != doc.GetDocumentText().GetLength())
        why << "document record length " << root.length << " vs text length " << doc.GetDocumentText().GetLength();
    else if (CompareChildren(doc, 0, fresh, 0, compareLevels, why))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why.str() << " in \"" << Narrow(doc.GetDocumentText()) << "\"";
}

CString Lines(const wchar_t* text)
{
    CString out(text);
    out.Replace(L"|", L"\r\n");
    return out;
}

std::string Narrow(const CString& text)
{
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) {
        wchar_t c = text[i];
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 128)
            out += static_cast<char>(c);
        else
            out += '?';
    }
    return out;
}
