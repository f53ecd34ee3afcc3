// Receipt logos: each id's PBM file read once into a band bitmap kept for the
// life of the process.
#include "devices/logo.h"

#include <cstdlib>

#include "core/bitmap.h"

namespace {

// The id is used directly as the index into LogoTable, so it must stay below ZEL_LOGO_COUNT.
struct LogoFile {
  uint8_t id;
  const char* name;
};

// Ids 0, 4, 5, 6 and 11 have no logo.
constexpr LogoFile kLogoFiles[] = {
    {1, "shaparak.pbm"},
    {2, "kuvro.pbm"},
    {3, "psp.pbm"},
    {7, "dorvel.pbm"},
    {8, "shaparak_small.pbm"},
    {9, "shaparak_tax.pbm"},
    {10, "shaparak_tax_small.pbm"},
    {12, "shaparak_psp.pbm"},
    {13, "shaparak_psp_tax.pbm"},
};

struct LogoState {
  // Owns the images; callers of zel_logo_get_logo only borrow them.
  LogoEntry LogoTable[ZEL_LOGO_COUNT] = {};
};

LogoState& state() {
  static LogoState instance;
  return instance;
}

void clear_table() {
  for (LogoEntry& entry : state().LogoTable) {
    std::free(entry.image);
    // The reset keeps a second clear from freeing the same image again.
    entry = LogoEntry{};
  }
}

}  // namespace

ResultCode zel_logo_init() {
  // Loading again frees the old images first, so pointers handed out before are no longer valid.
  clear_table();
  for (const LogoFile& file : kLogoFiles) {
    uint8_t* image = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    // One unreadable file does not stop the others from loading.
    if (zel_general_load_pbm_image(file.name, &image, 0, &width, &height) != ZEL_OK) continue;
    state().LogoTable[file.id] = LogoEntry{image, width, height};
  }
  return ZEL_OK;
}

ResultCode zel_logo_get_logo(uint8_t id, const uint8_t** image, uint32_t* width,
                             uint32_t* height) {
  if (id >= ZEL_LOGO_COUNT || image == nullptr || width == nullptr || height == nullptr) {
    return ZEL_FAILURE;
  }
  const LogoEntry& entry = state().LogoTable[id];
  *image = entry.image;
  *width = entry.width;
  *height = entry.height;
  // An id in range without a logo also succeeds, with a null image, so callers must test the
  // image.
  return ZEL_OK;
}

void zel_logo_reset_state() { clear_table(); }
