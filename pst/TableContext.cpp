/*
 * Opens a table kept in one node's heap, checks its header and column descriptors, and works out
 * where the rows live and how many there are. The constructor must succeed before any other call.
 * It fixes the row size, the bitmap offset, the row count, and either one heap item or a data tree
 * of row blocks. Row turns an index into the bytes of one row. ReadRow then tests each column's
 * existence bit and asks Cell to decode the value, either inline or through an HNID. A cell that
 * fails becomes an error value, while a row that cannot be reached is rethrown with its index,
 * node and file.
 */
#include "pst/TableContext.h"

#include <algorithm>

#include <fmt/format.h>

namespace pst {

// Linear scan in column order. With a duplicated tag the first match wins, and an absent tag gives
// nullptr.
const Value* TableRow::Find(uint32_t tag) const {
    for (const auto& [t, v] : values) {
        if (t == tag) {
            return &v;
        }
    }
    return nullptr;
}

namespace {

// Types whose cells hold the value itself; every other cell holds an HNID.
constexpr uint64_t kCellLimit = 16 << 20;

// A cell holds its value directly only for fixed types of 1 to 8 bytes. Variable types (size 0)
// and 16-byte ones such as a CLSID hold a 4-byte HNID instead.
bool InlineCell(uint16_t type) {
    size_t size = FixedSize(type);
    return size != 0 && size <= 8;
}

}  // namespace

TableContext::TableContext(NodeDatabase& db, const Node& node)
    : db_(db), node_(node), heap_(db, node.bidData) {
    if (heap_.ClientSignature() != Heap::kTableContext) {
        throw Error(
            fmt::format("not a table context (heap client signature 0x{:02x})", heap_.ClientSignature()))
            .AtNode(node.nid);
    }
    HeapItem info = heap_.Item(heap_.UserRoot());
    ByteSpan d = info.bytes;
    // Header layout: byte 0 is the signature and byte 1 the column count. Four 16-bit end offsets
    // at 2..8 mark the 4-byte, 2-byte and 1-byte cell groups and the existence bitmap. The row
    // index HID is at 10, the row matrix HNID at 14, and column descriptors start at byte 22.
    if (U8(d, 0, "table header") != Heap::kTableContext) {
        throw Error("table header has the wrong signature").AtNode(node.nid);
    }
    const size_t columnCount = U8(d, 1);
    const size_t end4 = U16(d, 2), end2 = U16(d, 4), end1 = U16(d, 6), endBitmap = U16(d, 8);
    const uint32_t hidRowIndex = U32(d, 10);
    const uint32_t hnidRows = U32(d, 14);
    // The end offsets must rise in order, and the bitmap must hold one bit per column. For 10
    // columns that is (10+7)/8 = 2 bytes between end1 and endBitmap.
    if (!(end4 <= end2 && end2 <= end1 && end1 <= endBitmap) || endBitmap - end1 < (columnCount + 7) / 8) {
        throw Error("table header has inconsistent row layout offsets").AtNode(node.nid);
    }
    // The bitmap ends the row, so its end offset is the row size.
    rowSize_ = endBitmap;
    bitmapOffset_ = end1;
    columns_.reserve(columnCount);
    for (size_t i = 0; i < columnCount; ++i) {
        ByteSpan c = Slice(d, 22 + i * 8, 8, "table column descriptor");
        TableColumn col{U32(c, 0), U16(c, 4), c[6], c[7]};
        // Each cell must end before the 1-byte group ends, must name a bit that exists, and must
        // have one of the four allowed widths.
        if (col.offset + col.size > end1 || col.bit >= columnCount ||
            (col.size != 1 && col.size != 2 && col.size != 4 && col.size != 8)) {
            throw Error(fmt::format("table column 0x{:08x} has an impossible cell ({} bytes at {}, bit {})",
                                    col.tag, col.size, col.offset, col.bit))
                .AtNode(node.nid);
        }
        // Some writers give cells more room than the type needs (a PT_LONG in 8 bytes); the value
        // is at the start of the cell.
        uint16_t type = TagType(col.tag);
        size_t needed = InlineCell(type) ? FixedSize(type) : 4;
        if (col.size < needed) {
            throw Error(fmt::format("table column 0x{:08x} has a {}-byte cell", col.tag, col.size))
                .AtNode(node.nid);
        }
        columns_.push_back(col);
    }
    // The row index is walked only to count its entries; their contents are not used.
    size_t indexed = 0;
    if (hidRowIndex != 0) {
        BTreeOnHeap index(heap_, hidRowIndex);
        index.ForEach([&](uint64_t, ByteSpan) { ++indexed; });
    }
    uint64_t matrixRows = 0;
    if (hnidRows == 0 || rowSize_ == 0) {
        matrixRows = 0;
    } else if ((hnidRows & 0x1F) == 0) {
        heapRows_ = heap_.Item(hnidRows);
        matrixRows = heapRows_->bytes.size() / rowSize_;
    } else {
        auto sub = db.FindSubnode(node.bidSub, hnidRows);
        if (!sub) {
            throw Error(fmt::format("row matrix subnode 0x{:x} is missing", hnidRows)).AtNode(node.nid);
        }
        treeRows_ = db.OpenData(sub->bidData);
        if (treeRows_->BlockCount() > 0) {
            // Rows never straddle blocks: every block but the last holds the same number of rows.
            rowsPerBlock_ = treeRows_->Block(0)->size() / rowSize_;
            // Example: a first block of 8000 bytes with 40-byte rows gives 200 rows per block.
            // With three blocks and a 1200-byte last block, the matrix holds 200*2 + 30 = 430
            // rows.
            if (rowsPerBlock_ == 0) {
                throw Error("row matrix block is smaller than one row").AtNode(node.nid);
            }
            matrixRows = rowsPerBlock_ * (treeRows_->BlockCount() - 1) +
                         treeRows_->Block(treeRows_->BlockCount() - 1)->size() / rowSize_;
        }
    }
    // The smaller count wins, so index entries beyond the matrix, or trailing matrix rows not in
    // the index, never become rows.
    rowCount_ = std::min<uint64_t>(indexed, matrixRows);
}

const TableColumn* TableContext::FindColumn(uint32_t tag) const {
    for (const auto& c : columns_) {
        if (c.tag == tag) {
            return &c;
        }
    }
    return nullptr;
}

TableContext::RowBytes TableContext::Row(size_t index) const {
    if (index >= rowCount_) {
        throw Error(fmt::format("row {} of {} requested", index, rowCount_)).AtNode(node_.nid);
    }
    if (heapRows_) {
        // The returned block pointer keeps the backing bytes alive for as long as the caller holds
        // the span.
        return {heapRows_->block, heapRows_->bytes.subspan(index * rowSize_, rowSize_)};
    }
    // With 200 rows per block and 40-byte rows, row 450 is in block 2 at offset (450 % 200) * 40 =
    // 2000.
    auto block = treeRows_->Block(index / rowsPerBlock_);
    size_t offset = (index % rowsPerBlock_) * rowSize_;
    return {block, Slice(*block, offset, rowSize_, "table row")};
}

uint32_t TableContext::RowId(size_t index) const {
    RowBytes row = Row(index);
    return U32(row.bytes, 0, "row id");
}

Value TableContext::Cell(const TableColumn& column, ByteSpan row) const {
    const uint16_t type = TagType(column.tag);
    ByteSpan cell = row.subspan(column.offset, InlineCell(type) ? FixedSize(type) : 4);
    if (InlineCell(type)) {
        return Value(type, Bytes(cell.begin(), cell.end()));
    }
    try {
        uint32_t hnid = U32(cell, 0);
        // A zero HNID gives an empty stored value with no lookup. Other values are read with a cap
        // of kCellLimit bytes.
        Bytes stored = hnid == 0 ? Bytes{} : ReadHnid(db_, heap_, node_.bidSub, hnid, kCellLimit);
        if (type & PropType::MultiValued) {
            return Value::FromStoredMulti(type, stored);
        }
        // A fixed type reached through an HNID, such as a 16-byte CLSID, must have exactly its
        // fixed size.
        if (size_t size = FixedSize(type); size != 0 && stored.size() != size) {
            throw Error(fmt::format("{}-byte value for a {}", stored.size(), TypeName(type)));
        }
        return Value(type, std::move(stored));
    } catch (const Error&) {
        return Value::ErrorValue(kErrorCorruptData);
    }
}

TableRow TableContext::ReadRow(size_t index, const std::vector<uint32_t>* tags) const {
    try {
        RowBytes row = Row(index);
        TableRow out;
        out.rowId = U32(row.bytes, 0, "row id");
        out.values.reserve(tags ? std::min(tags->size(), columns_.size()) : columns_.size());
        for (const auto& column : columns_) {
            if (tags && std::find(tags->begin(), tags->end(), column.tag) == tags->end()) {
                continue;
            }
            // Bits are numbered from the high bit of each byte: bit 10 is byte bitmapOffset_ + 1,
            // mask 0x80 >> 2 = 0x20. A clear bit means the cell is absent and is left out.
            uint8_t bits = row.bytes[bitmapOffset_ + column.bit / 8];
            if ((bits & (0x80 >> (column.bit % 8))) == 0) {
                continue;
            }
            Value v = Cell(column, row.bytes);
            // When a non-error column yields an error value, the tag keeps its property id but
            // takes the error type, so a lookup by the original tag does not find it as real data.
            out.values.emplace_back(v.Type() == PropType::Error && TagType(column.tag) != PropType::Error
                                        ? MakeTag(TagId(column.tag), PropType::Error)
                                        : column.tag,
                                    std::move(v));
        }
        return out;
    } catch (const Error& e) {
        // Only failures to reach the row land here, since Cell turns its own failures into values.
        // They are rethrown with the row index, the node and the file path.
        throw Error(fmt::format("table row {}: {}", index, e.Detail())).AtNode(node_.nid).InFile(db_.Path());
    }
}

}  // namespace pst
