// FlatBuffers messages laid out by hand, byte by byte, the way the
// middleware's own builder lays them: each table before what it refers to,
// the vtables gathered after everything, one per table. Tests use it for
// fixtures no builder of ours would write and for deliberately broken ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class HandLayout {
 public:
  // (field id, width in bytes), laid out in the order given.
  using Fields = std::vector<std::pair<int, int>>;

  HandLayout() : bytes_(4, 0) {}

  // A table holding the fields given; answers its position.
  size_t table(const Fields& fields);
  // Position of field `id` of the table at `table`.
  size_t at(size_t table, int id) const;
  // A string (its terminating zero left out when asked); answers the
  // position of its length.
  size_t string(std::string_view text, bool terminated = true);
  // A vector header of `count` followed by room for `room` elements of
  // `width` bytes; answers the position of the count.
  size_t vector(uint32_t count, int width, uint32_t room);
  // Bytes of no meaning, 4-aligned; answers their position.
  size_t filler(size_t count);

  void u8(size_t at, uint8_t value) { bytes_.at(at) = value; }
  void u32(size_t at, uint32_t value);
  void u64(size_t at, uint64_t value);
  // Stores at `from` the offset that leads to `to`.
  void ref(size_t from, size_t to) { u32(from, static_cast<uint32_t>(to - from)); }
  // Element i of the vector whose count is at `vector` refers to `to`.
  void element_ref(size_t vector, uint32_t i, size_t to) { ref(vector + 4 + 4 * i, to); }

  // Appends the vtables and the root offset; the message.
  std::vector<uint8_t> finish(size_t root);

 private:
  struct Pending {
    size_t table;
    std::vector<uint16_t> vtable;
  };
  void align(size_t n);
  std::vector<uint8_t> bytes_;
  std::vector<Pending> tables_;
};
