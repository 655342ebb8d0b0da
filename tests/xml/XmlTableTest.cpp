#include "xml/XmlElementTable.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace {

TEST(XmlElementTable, GrowsByExactPagesAndAtMostOnePagePerCall)
{
    CXmlElementTable table;
    EXPECT_EQ(0, table.GetCapacity());
    EXPECT_EQ(0, table.GetPageCount());
    table.Grow(8);
    EXPECT_EQ(8, table.GetCapacity());
    table.GetRecord(7).start = 77;
    table.Grow(65536);
    EXPECT_EQ(1, table.GetPageCount());
    EXPECT_EQ(77, table.GetRecord(7).start);
    table.GetRecord(65535).start = 65535;
    XmlElementRecord* page0 = &table.GetRecord(0);
    table.Grow(98304);
    EXPECT_EQ(98304, table.GetCapacity());
    EXPECT_EQ(2, table.GetPageCount());
    EXPECT_EQ(65536, table.GetPageRecords(0));
    EXPECT_EQ(32768, table.GetPageRecords(1));
    EXPECT_EQ(page0, &table.GetRecord(0));  // full pages never move
    EXPECT_EQ(65535, table.GetRecord(65535).start);

    CXmlElementTable small;
    small.Grow(8);
    small.GetRecord(3).start = 3;
    small.Grow(300000);
    EXPECT_EQ(131072, small.GetCapacity());
    EXPECT_EQ(65536, small.GetPageRecords(0));
    EXPECT_EQ(65536, small.GetPageRecords(1));
    EXPECT_EQ(3, small.GetRecord(3).start);
}

// Small pages are heap blocks and larger ones grow in reserved space: every record written
// survives each step of growth, from one kind of page to the other and into new pages, and a
// copy of each size holds the same records.
TEST(XmlElementTable, RecordsSurviveGrowthAcrossPageKinds)
{
    CXmlElementTable table;
    int written = 0;
    for (int capacity : {8, 2047, 2048, 2049, 3000, 4500, 65535, 65536, 65537, 100000, 131072, 140000}) {
        table.Grow(capacity);
        ASSERT_EQ(capacity, table.GetCapacity());
        for (int i = 0; i < written; ++i)
            ASSERT_EQ(i * 3 + 1, table.GetRecord(i).start) << "record " << i << " after growing to " << capacity;
        for (; written < capacity; ++written) {
            table.GetRecord(written).start = written * 3 + 1;
            table.GetRecord(written).previous = written;
        }
        CXmlElementTable copy;
        copy.CopyFrom(table, capacity);
        ASSERT_EQ(capacity, copy.GetCapacity());
        for (int i = 0; i < capacity; i += 97)
            ASSERT_EQ(i * 3 + 1, copy.GetRecord(i).start) << "copy of " << capacity;
        ASSERT_EQ(capacity - 1, copy.GetRecord(capacity - 1).previous);
    }
    table.Clear();
    EXPECT_EQ(0, table.GetCapacity());
    table.Grow(5000);  // a cleared table grows again
    table.GetRecord(4999).start = 1;
    EXPECT_EQ(1, table.GetRecord(4999).start);
}

TEST(XmlElementTable, CopyKeepsAtLeastEightRecords)
{
    CXmlElementTable source;
    source.Grow(16);
    for (int i = 0; i < 16; ++i)
        source.GetRecord(i).start = i * 10;
    CXmlElementTable copy;
    copy.CopyFrom(source, 3);
    EXPECT_EQ(8, copy.GetCapacity());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i * 10, copy.GetRecord(i).start);
    copy.Clear();
    EXPECT_EQ(0, copy.GetCapacity());
}

void Fill(CXmlElementTable& table, int mark)
{
    for (int i = 0; i < table.GetCapacity(); ++i)
        table.GetRecord(i).start = mark + i;
}

bool Holds(const CXmlElementTable& table, int mark)
{
    for (int i = 0; i < table.GetCapacity(); ++i) {
        if (table.GetRecord(i).start != mark + i)
            return false;
    }
    return true;
}

// Whether any page of a lies within a page of b.
bool PagesOverlap(const CXmlElementTable& a, const CXmlElementTable& b)
{
    for (int p = 0; p < a.GetPageCount(); ++p) {
        const char* from = reinterpret_cast<const char*>(a.GetPages()[p]);
        const char* to = from + sizeof(XmlElementRecord) * static_cast<size_t>(a.GetPageRecords(p));
        for (int q = 0; q < b.GetPageCount(); ++q) {
            const char* start = reinterpret_cast<const char*>(b.GetPages()[q]);
            const char* end = start + sizeof(XmlElementRecord) * static_cast<size_t>(b.GetPageRecords(q));
            if (from < end && start < to)
                return true;
        }
    }
    return false;
}

// Two tables alive at once, of every pair of page kinds, after a table of the same kinds was
// freed: each grows in two steps to its size, holds its own records and shares no memory
// with the other.
TEST(XmlElementTable, TablesAliveAtOnceShareNoMemory)
{
    for (int first : {8, 2048, 3000, 65536, 70000}) {
        for (int second : {8, 2049, 30000, 65536, 140000}) {
            SCOPED_TRACE(testing::Message() << first << " and " << second);
            {
                CXmlElementTable freed;
                freed.Grow(first);
                Fill(freed, 1);
            }
            CXmlElementTable a;
            CXmlElementTable b;
            a.Grow(first / 2 + 1);
            b.Grow(second / 2 + 1);
            a.Grow(first);
            b.Grow(second);
            ASSERT_EQ(first, a.GetCapacity());
            ASSERT_EQ(second, b.GetCapacity());
            Fill(a, 2);
            Fill(b, 3000000);
            EXPECT_TRUE(Holds(a, 2));
            EXPECT_TRUE(Holds(b, 3000000));
            EXPECT_FALSE(PagesOverlap(a, b));
        }
    }
}

// The pages that live outside the heap are given back to the system with their table.
TEST(XmlElementTable, FreedTableReleasesItsPages)
{
    for (int capacity : {3000, 65536, 70000, 140000}) {
        std::vector<const void*> pages;
        {
            CXmlElementTable table;
            table.Grow(capacity / 2);
            table.Grow(capacity);
            Fill(table, 1);
            for (int p = 0; p < table.GetPageCount(); ++p)
                pages.push_back(table.GetPages()[p]);
        }
        for (const void* page : pages) {
            MEMORY_BASIC_INFORMATION info = {};
            ASSERT_NE(0u, VirtualQuery(page, &info, sizeof info));
            EXPECT_EQ(static_cast<DWORD>(MEM_FREE), info.State) << "a page of a table of " << capacity;
        }
    }
}

TEST(XmlElementRecord, LevelSaturatesAndKeepsFlags)
{
    XmlElementRecord r{};
    r.levelFlags = XML_REC_FIRST_CHILD;
    r.SetLevel(70000);
    EXPECT_EQ(65535, r.Level());
    EXPECT_EQ(XML_REC_FIRST_CHILD, r.Flags());
    r.SetLevel(-3);
    EXPECT_EQ(0, r.Level());
}

}  // namespace
