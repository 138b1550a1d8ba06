#include "drawing/font_check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

#include <stb_truetype.h>

namespace panel {

namespace {

// What is wrong with the font, thrown from deep in a check.
struct Damage {
    std::string problem;
};

// A table of the font: reads at offsets within it, each checked to lie
// within it (and so within the file).
class Table {
public:
    Table() = default;
    Table(const std::vector<unsigned char>* bytes, size_t offset, size_t length, std::string name)
        : bytes_(bytes), offset_(offset), length_(length), name_(std::move(name)) {}

    bool present() const { return bytes_ != nullptr; }
    size_t offset() const { return offset_; }
    size_t length() const { return length_; }

    uint32_t U8(uint64_t at) const { return Byte(Check(at, 1)); }
    uint32_t U16(uint64_t at) const {
        size_t p = Check(at, 2);
        return Byte(p) << 8 | Byte(p + 1);
    }
    uint32_t U32(uint64_t at) const {
        size_t p = Check(at, 4);
        return Byte(p) << 24 | Byte(p + 1) << 16 | Byte(p + 2) << 8 | Byte(p + 3);
    }
    // The whole of [at, at + length) lies within the table.
    void Holds(uint64_t at, uint64_t length) const { Check(at, length); }
    // The part from `at` to the table's end, as a table of its own.
    Table From(uint64_t at, const std::string& name) const {
        Check(at, 0);
        return Table(bytes_, offset_ + at, length_ - at, name);
    }

private:
    size_t Check(uint64_t at, uint64_t length) const {
        if (at > length_ || length > length_ - at) throw Damage{"has " + name_ + " that runs past its end"};
        return offset_ + size_t(at);
    }
    uint32_t Byte(size_t at) const { return (*bytes_)[at]; }

    const std::vector<unsigned char>* bytes_ = nullptr;
    size_t offset_ = 0, length_ = 0;
    std::string name_;
};

// The CFF table's INDEX at `at`: its count and where the next part starts,
// every offset of it within the table.
struct Index {
    uint32_t count;
    uint64_t end;
};

// Offset `i` of the INDEX at `at`, whose offsets are `size` bytes long.
uint64_t IndexOffset(const Table& cff, uint64_t at, uint32_t size, uint64_t i) {
    uint64_t value = 0;
    for (uint32_t k = 0; k < size; ++k) value = value << 8 | cff.U8(at + 3 + i * size + k);
    return value;
}

Index ReadIndex(const Table& cff, uint64_t at) {
    uint32_t count = cff.U16(at);
    if (count == 0) return {0, at + 2};
    uint32_t size = cff.U8(at + 2);
    if (size < 1 || size > 4) throw Damage{"has a CFF index with offsets of a size that does not exist"};
    uint64_t data = at + 3 + uint64_t(count + 1) * size - 1;  // offsets count from 1
    uint64_t last = IndexOffset(cff, at, size, count);
    if (last < 1) throw Damage{"has a CFF index that ends before it starts"};
    cff.Holds(data, last);
    return {count, data + last};
}

// Where element `i` of the INDEX at `at` lies.
std::pair<uint64_t, uint64_t> IndexElement(const Table& cff, uint64_t at, uint32_t i) {
    uint32_t size = cff.U8(at + 2);
    uint64_t data = at + 3 + uint64_t(cff.U16(at) + 1) * size - 1;
    uint64_t start = IndexOffset(cff, at, size, i), end = IndexOffset(cff, at, size, i + 1);
    if (start < 1 || end < start) throw Damage{"has a CFF index whose offsets run backwards"};
    cff.Holds(data + start, end - start);
    return {data + start, end - start};
}

// A CFF DICT: operator -> its operands, each an integer or not.
struct Operand {
    int64_t value;
    bool integer;
};
std::map<int, std::vector<Operand>> ReadDict(const Table& cff, uint64_t at, uint64_t length) {
    std::map<int, std::vector<Operand>> dict;
    std::vector<Operand> operands;
    uint64_t end = at + length;
    cff.Holds(at, length);
    while (at < end) {
        uint32_t b0 = cff.U8(at);
        if (b0 < 28) {
            int op = int(b0);
            if (b0 == 12) op = 0x100 | int(cff.U8(++at));
            ++at;
            dict.emplace(op, operands);  // the first of an operator is the one read
            operands.clear();
        } else if (b0 == 28) {
            operands.push_back({int16_t(cff.U16(at + 1)), true});
            at += 3;
        } else if (b0 == 29) {
            operands.push_back({int32_t(cff.U32(at + 1)), true});
            at += 5;
        } else if (b0 == 30) {
            // A real: nibbles up to the one that ends it.
            for (++at;; ++at) {
                uint32_t byte = cff.U8(at);
                if ((byte & 0xF) == 0xF || (byte >> 4) == 0xF) break;
            }
            ++at;
            operands.push_back({0, false});
        } else if (b0 >= 32 && b0 <= 246) {
            operands.push_back({int64_t(b0) - 139, true});
            ++at;
        } else if (b0 >= 247 && b0 <= 254) {
            int64_t b1 = cff.U8(at + 1);
            operands.push_back({b0 < 251 ? (int64_t(b0) - 247) * 256 + b1 + 108 : -(int64_t(b0) - 251) * 256 - b1 - 108, true});
            at += 2;
        } else {
            throw Damage{"has a CFF dictionary with a byte that is neither operand nor operator"};
        }
    }
    if (at > end) throw Damage{"has a CFF dictionary that runs past its end"};
    return dict;
}

// The integers an operator of the dictionary takes, or none.
std::optional<std::vector<int64_t>> Integers(const std::map<int, std::vector<Operand>>& dict, int op, size_t count) {
    auto found = dict.find(op);
    if (found == dict.end()) return std::nullopt;
    std::vector<int64_t> values;
    for (const Operand& operand : found->second) {
        if (values.size() == count) break;
        if (!operand.integer) throw Damage{"has a CFF dictionary with a real where a whole number belongs"};
        values.push_back(operand.value);
    }
    return values;
}

// As the reader of CFF outlines finds its parts: header, name, top
// dictionary, strings, global subroutines, charstrings and the private
// dictionary with its subroutines. Returns the number of charstrings.
uint32_t CheckCff(const Table& cff) {
    uint64_t at = cff.U8(2);  // the header's size
    at = ReadIndex(cff, at).end;  // names
    uint64_t top_index = at;
    Index tops = ReadIndex(cff, top_index);
    if (tops.count == 0) throw Damage{"has a CFF table without a top dictionary"};
    auto [top_at, top_length] = IndexElement(cff, top_index, 0);
    auto top = ReadDict(cff, top_at, top_length);
    at = ReadIndex(cff, tops.end).end;  // strings
    ReadIndex(cff, at);                  // global subroutines
    if (auto type = Integers(top, 0x100 | 6, 1); type && !type->empty() && (*type)[0] != 2)
        throw Damage{"has CFF outlines of a kind panelhost does not draw"};
    if (top.count(0x100 | 36) || top.count(0x100 | 37))
        throw Damage{"has CID-keyed CFF outlines, which panelhost does not draw"};
    if (auto place = Integers(top, 18, 2); place && place->size() == 2 && (*place)[0] && (*place)[1]) {
        int64_t size = (*place)[0], offset = (*place)[1];
        if (size < 0 || offset < 0) throw Damage{"has a CFF private dictionary outside its table"};
        auto private_dict = ReadDict(cff, uint64_t(offset), uint64_t(size));
        if (auto subrs = Integers(private_dict, 19, 1); subrs && !subrs->empty() && (*subrs)[0]) {
            if ((*subrs)[0] < 0) throw Damage{"has CFF subroutines outside its table"};
            ReadIndex(cff, uint64_t(offset) + uint64_t((*subrs)[0]));
        }
    }
    auto charstrings = Integers(top, 17, 1);
    if (!charstrings || charstrings->empty() || (*charstrings)[0] <= 0) throw Damage{"has a CFF table without outlines"};
    Index outlines = ReadIndex(cff, uint64_t((*charstrings)[0]));
    if (outlines.count == 0) throw Damage{"has a CFF table without outlines"};
    return outlines.count;
}

// The glyph a character map gives a character, read as stb_truetype reads
// it, at the very places it reads.
uint32_t GlyphOf(const Table& map, uint32_t c) {
    switch (map.U16(0)) {
    case 0: {
        uint32_t bytes = map.U16(2);
        return c + 6 < bytes ? map.U8(6 + c) : 0;
    }
    case 6: {
        uint32_t first = map.U16(6), count = map.U16(8);
        return c >= first && c < first + count ? map.U16(10 + (c - first) * 2) : 0;
    }
    case 4: {
        uint32_t segments = map.U16(6) >> 1, search_range = map.U16(8) >> 1, selector = map.U16(10),
                 shift = map.U16(12) >> 1;
        const uint64_t ends = 14;
        int64_t search = ends;
        if (c >= map.U16(uint64_t(search) + shift * 2)) search += shift * 2;
        search -= 2;
        while (selector) {
            search_range >>= 1;
            if (c > map.U16(uint64_t(search + search_range * 2))) search += search_range * 2;
            --selector;
        }
        search += 2;
        uint32_t item = uint16_t((search - int64_t(ends)) >> 1);
        uint32_t start = map.U16(14 + segments * 2 + 2 + 2 * item);
        uint32_t last = map.U16(ends + 2 * item);
        if (c < start || c > last) return 0;
        uint64_t range_at = 14 + segments * 6 + 2 + 2 * item;
        uint32_t offset = map.U16(range_at);
        if (offset == 0) return uint16_t(c + int16_t(map.U16(14 + segments * 4 + 2 + 2 * item)));
        return map.U16(offset + (c - start) * 2 + range_at);
    }
    case 12:
    case 13: {
        uint32_t groups = map.U32(12);
        uint64_t low = 0, high = groups;
        while (low < high) {
            uint64_t mid = low + ((high - low) >> 1);
            uint32_t first = map.U32(16 + mid * 12), last = map.U32(16 + mid * 12 + 4);
            if (c < first) high = mid;
            else if (c > last) low = mid + 1;
            else return map.U16(0) == 12 ? map.U32(16 + mid * 12 + 8) + c - first : map.U32(16 + mid * 12 + 8);
        }
        return 0;
    }
    default:
        throw Damage{"has a character map of a kind panelhost does not read"};
    }
}

// The largest coverage index a coverage table gives.
int64_t LargestCoverage(const Table& coverage) {
    int64_t largest = -1;
    switch (coverage.U16(0)) {
    case 1:
        largest = int64_t(coverage.U16(2)) - 1;
        coverage.Holds(4, 2 * uint64_t(coverage.U16(2)));
        break;
    case 2:
        for (uint32_t i = 0, ranges = coverage.U16(2); i < ranges; ++i) {
            int64_t first = coverage.U16(4 + 6 * i), last = coverage.U16(4 + 6 * i + 2);
            if (last >= first) largest = std::max(largest, int64_t(coverage.U16(4 + 6 * i + 4)) + last - first);
        }
        break;
    default:
        break;  // not read
    }
    return largest;
}

void CheckClasses(const Table& classes) {
    switch (classes.U16(0)) {
    case 1:
        classes.Holds(6, 2 * uint64_t(classes.U16(4)));
        break;
    case 2:
        classes.Holds(4, 6 * uint64_t(classes.U16(2)));
        break;
    default:
        break;  // not read
    }
}

// Pair kerning in GPOS: every lookup of pair adjustments, as the kerning
// reader walks it for any two glyphs.
void CheckGpos(const Table& gpos) {
    if (gpos.U16(0) != 1 || gpos.U16(2) != 0) return;  // a version that is not read
    Table lookups = gpos.From(gpos.U16(8), "a GPOS lookup list");
    for (uint32_t i = 0, count = lookups.U16(0); i < count; ++i) {
        Table lookup = lookups.From(lookups.U16(2 + 2 * i), "a GPOS lookup");
        uint32_t subtables = lookup.U16(4);
        if (lookup.U16(0) != 2) continue;
        for (uint32_t s = 0; s < subtables; ++s) {
            Table pairs = lookup.From(lookup.U16(6 + 2 * s), "a GPOS pair table");
            uint32_t format = pairs.U16(0);
            int64_t largest = LargestCoverage(pairs.From(pairs.U16(2), "a GPOS coverage table"));
            if (largest < 0 || (format != 1 && format != 2)) continue;
            if (pairs.U16(4) != 4 || pairs.U16(6) != 0) continue;  // value formats that are not read
            if (format == 1) {
                uint32_t sets = pairs.U16(8);
                pairs.Holds(10, 2 * uint64_t(largest + 1));
                // A set's count is read before its index is compared
                // with the number of sets.
                for (int64_t k = 0; k <= largest; ++k) {
                    Table set = pairs.From(pairs.U16(10 + 2 * uint64_t(k)), "a GPOS pair set");
                    uint32_t count = set.U16(0);
                    if (k < sets) set.Holds(2, 4 * uint64_t(count));
                }
            } else {
                CheckClasses(pairs.From(pairs.U16(8), "a GPOS class table"));
                CheckClasses(pairs.From(pairs.U16(10), "a GPOS class table"));
                pairs.Holds(16, 2 * uint64_t(pairs.U16(12)) * pairs.U16(14));
            }
        }
    }
}

}  // namespace

std::string FontProblem(const std::vector<unsigned char>& bytes, stbtt_fontinfo& info) {
    if (bytes.empty()) return "is empty";
    if (bytes.size() < 12) return "is too short for a font";
    try {
        Table file(&bytes, 0, bytes.size(), "a table directory");
        uint32_t version = file.U32(0);
        if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */)
            return "is not a TrueType or OpenType font";
        std::map<std::string, Table> tables;
        for (uint32_t i = 0, count = file.U16(4); i < count; ++i) {
            uint64_t record = 12 + 16 * uint64_t(i);
            file.Holds(record, 16);
            std::string tag(reinterpret_cast<const char*>(&bytes[record]), 4);
            uint64_t offset = file.U32(record + 8), length = file.U32(record + 12);
            if (offset > bytes.size() || length > bytes.size() - offset) return "has a table past its end";
            // The first of a tag is the one read.
            tables.emplace(tag, Table(&bytes, offset, length, "a " + tag + " table"));
        }
        // The tables read, each at least as long as what is read of it.
        const std::pair<const char*, size_t> needed[] = {{"cmap", 4}, {"head", 54}, {"hhea", 36}, {"hmtx", 4}, {"maxp", 6}};
        for (auto [tag, least] : needed) {
            auto table = tables.find(tag);
            if (table == tables.end()) return std::string("has no ") + tag + " table";
            if (table->second.length() < least) return std::string("has a short ") + tag + " table";
        }
        if (tables.count("glyf")) return "has TrueType outlines; panelhost draws with CFF (.otf) fonts";
        if (!tables.count("CFF ")) return "has no glyph outlines";
        uint32_t outlines = CheckCff(tables["CFF "]);
        const Table& cmap = tables["cmap"];
        // The reader takes a map of the Unicode platform (0), or a Windows
        // one (3) of Unicode's basic plane (1) or of all of it (10).
        bool unicode = false;
        for (uint32_t i = 0, encodings = cmap.U16(2); i < encodings; ++i) {
            const uint64_t record = 4 + 8 * uint64_t(i);
            if (cmap.U32(record + 4) > cmap.length() - 4) return "has a character map past its table";
            const uint32_t platform = cmap.U16(record), encoding = cmap.U16(record + 2);
            unicode |= platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        }
        if (!unicode) return "has no Unicode character map";
        if (tables.count("GPOS")) CheckGpos(tables["GPOS"]);
        if (auto kern = tables.find("kern"); kern != tables.end() && kern->second.U16(2) >= 1 && kern->second.U16(8) == 1)
            kern->second.Holds(18, 6 * uint64_t(kern->second.U16(10)));

        if (!stbtt_InitFont(&info, bytes.data(), 0)) return "cannot be read";
        Table map = cmap.From(uint64_t(info.index_map) - cmap.offset(), "a character map");
        const Table& hmtx = tables["hmtx"];
        uint32_t long_metrics = tables["hhea"].U16(34);
        if (long_metrics == 0) return "has no horizontal metrics";
        hmtx.Holds(0, 4 * uint64_t(long_metrics));
        for (uint32_t c = 0; c < 256; ++c) {
            uint32_t glyph = GlyphOf(map, c);
            if (glyph >= outlines) return "maps a character to a glyph it does not have";
            // Where the horizontal metrics of the glyph are read.
            if (glyph < long_metrics) hmtx.Holds(4 * uint64_t(glyph), 4);
            else hmtx.Holds(4 * uint64_t(long_metrics) + 2 * uint64_t(glyph - long_metrics), 2);
        }
        return "";
    } catch (const Damage& damage) {
        return damage.problem;
    }
}

}  // namespace panel
