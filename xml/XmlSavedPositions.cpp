#include "xml/XmlDocument.h"

#include "xml/XmlElementTable.h"
#include "xml/XmlNames.h"

namespace {

const uint32_t kPosCurrent = 1;
const uint32_t kPosChild = 2;
const uint32_t kSlotUsed = 4;
const uint32_t kSlotLast = 8;
const int kDefaultBuckets = 7;

int SlotCount(const XmlSavedPosition* slots)
{
    int n = 1;
    while (!(slots[n - 1].flags & kSlotLast))
        ++n;
    return n;
}

}  // namespace

CXmlPositionMap* CXmlPositionMapSet::GetMap(int n, int buckets, bool* created)
{
    if (created)
        *created = false;
    if (n < 0 || n > CXmlDocument::kMaxPositionMap)
        return nullptr;
    int count = 0;
    if (m_maps)
        while (m_maps[count])
            ++count;
    if (n < count)
        return m_maps[n];
    if (buckets < 1)
        return nullptr;
    CXmlPositionMap** maps = new CXmlPositionMap*[static_cast<size_t>(n) + 2]();
    for (int i = 0; i < count; ++i)
        maps[i] = m_maps[i];
    for (int i = count; i <= n; ++i) {
        CXmlPositionMap* map = new CXmlPositionMap;
        map->m_bucketCount = buckets;
        map->m_buckets = new XmlSavedPosition*[static_cast<size_t>(buckets)]();
        maps[i] = map;
    }
    delete[] m_maps;
    m_maps = maps;
    if (created)
        *created = true;
    return m_maps[n];
}

void CXmlPositionMapSet::CopyFrom(const CXmlPositionMapSet& other)
{
    if (&other == this)
        return;
    Clear();
    if (!other.m_maps)
        return;
    for (int m = 0; other.m_maps[m]; ++m) {
        const CXmlPositionMap* source = other.m_maps[m];
        CXmlPositionMap* map = GetMap(m, source->m_bucketCount);
        if (!map)
            break;
        for (int b = 0; b < source->m_bucketCount; ++b) {
            const XmlSavedPosition* slots = source->m_buckets[b];
            if (!slots)
                continue;
            int used = 0;
            for (;;) {
                if (!(slots[used].flags & kSlotUsed))
                    break;
                ++used;
                if (slots[used - 1].flags & kSlotLast)
                    break;
            }
            // A bucket emptied by pruning stays empty in the copy.
            if (used == 0)
                continue;
            XmlSavedPosition* copy = new XmlSavedPosition[static_cast<size_t>(used)];
            for (int i = 0; i < used; ++i) {
                copy[i] = slots[i];
                copy[i].flags &= ~kSlotLast;
            }
            copy[used - 1].flags |= kSlotLast;
            map->m_buckets[b] = copy;
        }
    }
}

bool CXmlDocument::SavePosition(const CXmlStringArg& nameArg, int mapNumber)
{
    const wchar_t* name = nameArg.GetString();
    if (InFileMode(XML_DOC_FILE_MODES) || !name)
        return false;
    CXmlPositionMap* map = m_pSavedPosMaps->GetMap(mapNumber, kDefaultBuckets);
    if (!map)
        return false;
    XmlSavedPosition record;
    record.name = name;
    if (m_iPosChild) {
        record.element = m_iPosChild;
        record.flags = kPosChild;
    } else if (m_iPos) {
        record.element = m_iPos;
        record.flags = kPosCurrent;
    } else {
        record.element = m_iPosParent;
    }
    record.flags |= kSlotUsed;
    const unsigned bucket = HashName(name, static_cast<unsigned>(map->m_bucketCount));
    XmlSavedPosition*& slots = map->m_buckets[bucket];
    if (!slots) {
        slots = new XmlSavedPosition[2];
        slots[1].flags = kSlotLast;
        slots[0] = record;
        return true;
    }
    for (int i = 0;; ++i) {
        XmlSavedPosition& slot = slots[i];
        const uint32_t last = slot.flags & kSlotLast;
        if ((slot.flags & kSlotUsed) && slot.name == record.name) {
            slot = record;
            slot.flags |= last;
            return true;
        }
        if (!(slot.flags & kSlotUsed)) {
            slot = record;
            slot.flags |= last;
            return true;
        }
        if (last) {
            const int size = (i + 6) * 2;
            XmlSavedPosition* grown = new XmlSavedPosition[static_cast<size_t>(size)];
            for (int k = 0; k <= i; ++k) {
                grown[k] = slots[k];
                grown[k].flags &= ~kSlotLast;
            }
            grown[i + 1] = record;
            grown[size - 1].flags |= kSlotLast;
            delete[] slots;
            slots = grown;
            return true;
        }
    }
}

bool CXmlDocument::RestorePosition(const CXmlStringArg& nameArg, int mapNumber)
{
    const wchar_t* name = nameArg.GetString();
    if (InFileMode(XML_DOC_FILE_MODES) || !name)
        return false;
    CXmlPositionMap* map = m_pSavedPosMaps->GetMap(mapNumber, kDefaultBuckets);
    if (!map)
        return false;
    const XmlSavedPosition* slots = map->m_buckets[HashName(name, static_cast<unsigned>(map->m_bucketCount))];
    if (!slots)
        return false;
    for (int i = 0; slots[i].flags & kSlotUsed; ++i) {
        const XmlSavedPosition& slot = slots[i];
        if (slot.name == name) {
            const int e = slot.element;
            if (e && !IsLiveElement(e))
                return false;
            if (slot.flags & kPosChild) {
                const int current = Record(e).parent;
                SetPosition(GetParentAt(current), current, e);
            } else if (slot.flags & kPosCurrent) {
                SetPosition(Record(e).parent, e, 0);
            } else {
                SetPosition(e, 0, 0);
            }
            return true;
        }
        if (slot.flags & kSlotLast)
            break;
    }
    return false;
}

bool CXmlDocument::SetPositionMapSize(int buckets, int mapNumber)
{
    if (InFileMode(XML_DOC_FILE_MODES) || buckets < 1)
        return false;
    bool created = false;
    m_pSavedPosMaps->GetMap(mapNumber, buckets, &created);
    return created;
}

void CXmlDocument::PruneSavedPositions()
{
    CXmlPositionMap** maps = m_pSavedPosMaps->m_maps;
    if (!maps)
        return;
    const int capacity = m_pElemTable->GetCapacity();
    for (; *maps; ++maps) {
        CXmlPositionMap* map = *maps;
        for (int b = 0; b < map->m_bucketCount; ++b) {
            XmlSavedPosition* slots = map->m_buckets[b];
            if (!slots)
                continue;
            const int size = SlotCount(slots);
            int kept = 0;
            for (int i = 0; i < size && (slots[i].flags & kSlotUsed); ++i) {
                const int e = slots[i].element;
                if (e > 0 && (e >= capacity || Record(e).IsReleased()))
                    continue;
                if (kept != i)
                    slots[kept] = slots[i];
                slots[kept].flags &= ~kSlotLast;
                ++kept;
            }
            for (int i = kept; i < size; ++i) {
                slots[i].name.Empty();
                slots[i].element = 0;
                slots[i].flags = 0;
            }
            slots[size - 1].flags |= kSlotLast;
        }
    }
}
