#include "xml/XmlElementTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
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

// A reserved page's space is kept when its table lets it go and taken by the next one, with
// part of it decommitted when the page was large: the next table can use every record it
// grows to, and two tables living at once never share the space, from one thread or several.
TEST(XmlElementTable, ReleasedPageSpaceServesOneTableAtATime)
{
    auto fill = [](CXmlElementTable& table, int mark) {
        for (int i = 0; i < table.GetCapacity(); ++i)
            table.GetRecord(i).start = mark + i;
    };
    auto holds = [](const CXmlElementTable& table, int mark) {
        for (int i = 0; i < table.GetCapacity(); ++i) {
            if (table.GetRecord(i).start != mark + i)
                return false;
        }
        return true;
    };
    for (int first : {3000, 40000, 65536}) {
        for (int second : {2049, 30000, 65536, 70000}) {
            auto a = std::make_unique<CXmlElementTable>();
            a->Grow(first);
            fill(*a, 1);
            a.reset();
            CXmlElementTable b;
            b.Grow(second / 2 + 1);
            b.Grow(second);
            CXmlElementTable c;
            c.Grow(second);
            fill(b, 2);
            fill(c, 3);
            EXPECT_TRUE(holds(b, 2)) << first << " then " << second;
            EXPECT_TRUE(holds(c, 3)) << first << " then " << second;
        }
    }

    std::vector<std::thread> threads;
    std::vector<int> failures(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t]() {
            for (int round = 0; round < 40; ++round) {
                CXmlElementTable table;
                table.Grow(3000 + round * 997 + t * 5000);
                const int mark = (t + 1) * 1000000;
                fill(table, mark);
                std::this_thread::yield();
                if (!holds(table, mark))
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::vector<int>(4), failures);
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
