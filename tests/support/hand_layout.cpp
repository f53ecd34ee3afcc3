// Hand-laid FlatBuffers messages for tests.
#include "hand_layout.h"

#include <algorithm>
#include <stdexcept>

void HandLayout::align(size_t n) {
  while (bytes_.size() % n != 0) bytes_.push_back(0);
}

// Slots 0 and 1 of a vtable hold its own size and the table's size in bytes, so field `id` sits in
// slot id + 2. With fields {0, 4} and {2, 1} and the table at 4, the slots become {10, 9, 4, 0,
// 8}: field 1 was not given and keeps 0. An empty list gives the two size slots alone.
size_t HandLayout::table(const Fields& fields) {
  align(4);
  const size_t start = bytes_.size();
  // Four bytes are kept for the offset to the vtable, which finish() writes once the vtable has a
  // place.
  bytes_.resize(start + 4);
  int top = -1;
  for (const auto& [id, width] : fields) top = std::max(top, id);
  Pending pending{start, std::vector<uint16_t>(static_cast<size_t>(top + 3), 0)};
  for (const auto& [id, width] : fields) {
    // Padding is counted from the start of the message, while the offset stored next is counted
    // from the start of the table.
    align(static_cast<size_t>(width));
    pending.vtable[static_cast<size_t>(id) + 2] = static_cast<uint16_t>(bytes_.size() - start);
    bytes_.resize(bytes_.size() + static_cast<size_t>(width));
  }
  pending.vtable[0] = static_cast<uint16_t>(pending.vtable.size() * 2);
  pending.vtable[1] = static_cast<uint16_t>(bytes_.size() - start);
  tables_.push_back(std::move(pending));
  return start;
}

// Works before finish(), since the offsets are kept in tables_. A field inside the id range but
// not given throws logic_error; an id beyond the highest one laid out throws out_of_range from the
// vector.
size_t HandLayout::at(size_t table, int id) const {
  for (const Pending& p : tables_) {
    if (p.table != table) continue;
    const uint16_t offset = p.vtable.at(static_cast<size_t>(id) + 2);
    if (offset == 0) throw std::logic_error("field not laid out");
    return table + offset;
  }
  throw std::logic_error("no such table");
}

size_t HandLayout::string(std::string_view text, bool terminated) {
  align(4);
  const size_t start = bytes_.size();
  bytes_.resize(start + 4);
  u32(start, static_cast<uint32_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  // An unterminated string still needs a byte after it to show the fault.
  bytes_.push_back(terminated ? 0 : 'x');
  return start;
}

// `count` is written as given and never compared with `room`, so a header can claim more elements
// than the bytes behind it. The room starts as zeros.
size_t HandLayout::vector(uint32_t count, int width, uint32_t room) {
  align(4);
  const size_t start = bytes_.size();
  bytes_.resize(start + 4 + static_cast<size_t>(width) * room);
  u32(start, count);
  return start;
}

size_t HandLayout::filler(size_t count) {
  align(4);
  const size_t start = bytes_.size();
  bytes_.resize(start + count, 0xA5);
  return start;
}

// Low byte first, as FlatBuffers stores numbers; a position past the end throws instead of growing
// the message.
void HandLayout::u32(size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
}

void HandLayout::u64(size_t at, uint64_t value) {
  u32(at, static_cast<uint32_t>(value));
  u32(at + 4, static_cast<uint32_t>(value >> 32));
}

// Writes the root into the first four bytes, which the constructor reserved. It appends to bytes_
// itself, so it belongs after all other layout calls.
std::vector<uint8_t> HandLayout::finish(size_t root) {
  align(4);
  for (const Pending& p : tables_) {
    align(2);
    const size_t vtable = bytes_.size();
    for (uint16_t entry : p.vtable) {
      bytes_.push_back(static_cast<uint8_t>(entry));
      bytes_.push_back(static_cast<uint8_t>(entry >> 8));
    }
    // The vtable lies after its table: the stored offset is negative.
    u32(p.table, static_cast<uint32_t>(static_cast<int64_t>(p.table) - static_cast<int64_t>(vtable)));
  }
  align(4);
  u32(0, static_cast<uint32_t>(root));
  return bytes_;
}
