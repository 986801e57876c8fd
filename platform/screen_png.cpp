/*
 * Saves a screen of colour numbers as a palette PNG and reads one back, calling libpng through
 * pointers looked up at run time. Both directions first fetch the same table of functions and give
 * its reason as their error when there is none. Writing goes row by row through libpng's classic
 * interface, whose errors come back by longjmp; reading uses its simplified interface, which
 * returns failure and leaves a message in the image struct. The two meet in kPalette: a number's
 * index there is what the PNG stores, and reading finds the index again by exact colour.
 */
#include "platform/screen_png.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "platform/late_library.h"
#include "platform/palette.h"

namespace platform {

namespace {

// libpng, loaded at the first picture saved or read: most runs save none, so
// no program maps it, and zlib with it, at its start.
struct Png {
  // Each type comes from the declaration in png.h, so a call is checked as a direct one would be;
  // decltype evaluates nothing and so needs no libpng at link time.
  decltype(&png_create_write_struct) createWriteStruct = nullptr;
  decltype(&png_create_info_struct) createInfoStruct = nullptr;
  decltype(&png_destroy_write_struct) destroyWriteStruct = nullptr;
  decltype(&png_set_longjmp_fn) setLongjmpFn = nullptr;
  decltype(&png_init_io) initIo = nullptr;
  decltype(&png_set_IHDR) setIhdr = nullptr;
  decltype(&png_set_PLTE) setPlte = nullptr;
  decltype(&png_write_info) writeInfo = nullptr;
  decltype(&png_write_row) writeRow = nullptr;
  decltype(&png_write_end) writeEnd = nullptr;
  decltype(&png_image_begin_read_from_file) imageBeginReadFromFile = nullptr;
  decltype(&png_image_finish_read) imageFinishRead = nullptr;
  decltype(&png_image_free) imageFree = nullptr;

  // Nothing, with the reason in `why`, when the library is not there.
  static const Png* get(std::string& why) { return loadedOnce<Png>(&load, why); }

 private:
  // All or nothing: a table is given out only when every name below was found, so callers test the
  // table and not each pointer.
  static std::optional<Png> load(std::string& why) {
    // The library of the header this was built with.
    static_assert(PNG_LIBPNG_VER_SONUM == 16, "libpng16.so.16 is named here");
    LateLibrary library("libpng16.so.16");
    if (!library.opened()) {
      // The reason may be null, which must not be added to a std::string.
      const char* said = library.whyNot();
      why = std::string("the PNG library cannot be loaded: ") + (said ? said : "not found");
      return std::nullopt;
    }
    Png p;
    library.take(p.createWriteStruct, "png_create_write_struct");
    library.take(p.createInfoStruct, "png_create_info_struct");
    library.take(p.destroyWriteStruct, "png_destroy_write_struct");
    library.take(p.setLongjmpFn, "png_set_longjmp_fn");
    library.take(p.initIo, "png_init_io");
    library.take(p.setIhdr, "png_set_IHDR");
    library.take(p.setPlte, "png_set_PLTE");
    library.take(p.writeInfo, "png_write_info");
    library.take(p.writeRow, "png_write_row");
    library.take(p.writeEnd, "png_write_end");
    library.take(p.imageBeginReadFromFile, "png_image_begin_read_from_file");
    library.take(p.imageFinishRead, "png_image_finish_read");
    library.take(p.imageFree, "png_image_free");
    if (!library.foundAll()) {
      why = "the PNG library lacks a function";
      return std::nullopt;
    }
    return p;  // the library stays loaded for the life of the program
  }
};

}  // namespace

// The library is fetched before the file is opened, as "wb" empties an existing file: without
// libpng, the old picture stays.
std::optional<std::string> writeScreenPng(const Pixels& pixels, const std::string& path) {
  std::string why;
  const Png* lib = Png::get(why);
  if (lib == nullptr) return why;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "cannot write " + path;
  // With no handlers given, libpng's own error handler ends in the longjmp set up below.
  png_structp png = lib->createWriteStruct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? lib->createInfoStruct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    // Either png is null or only info is, so there is no info to free.
    lib->destroyWriteStruct(&png, nullptr);
    std::fclose(file);
    return "cannot make a PNG";
  }
  // What png_jmpbuf does, through the library loaded.
  if (setjmp(*lib->setLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf)))) {
    // Reached when a libpng call below fails. The locals used here are not changed after setjmp,
    // so they still hold, and the arrays jumped over need no destructor.
    lib->destroyWriteStruct(&png, &info);
    std::fclose(file);
    return "cannot write " + path;
  }
  lib->initIo(png, file);
  // Eight bits for each index let a row be one byte per pixel, with no packing.
  lib->setIhdr(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 4> colours{};
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  }
  lib->setPlte(png, info, colours.data(), static_cast<int>(colours.size()));
  lib->writeInfo(png, info);
  std::array<png_byte, kScreenWidth> row{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // The mask keeps the index within the four colours: 5 becomes 1, and the 255 that
      // readScreenPng gives an unknown colour becomes 3.
      row[static_cast<std::size_t>(x)] = pixels[static_cast<std::size_t>(y * kScreenWidth + x)] & 3;
    }
    lib->writeRow(png, row.data());
  }
  lib->writeEnd(png, nullptr);
  lib->destroyWriteStruct(&png, &info);
  // Closing flushes what stdio still buffers, so a full disk may show only here.
  if (std::fclose(file) != 0) return "cannot write " + path;
  return std::nullopt;
}

std::optional<Pixels> readScreenPng(const std::filesystem::path& file, std::string& error) {
  const Png* lib = Png::get(error);
  if (lib == nullptr) return std::nullopt;
  png_image image{};
  // libpng refuses an image whose version is not set; the zeroed rest is the start state it
  // expects.
  image.version = PNG_IMAGE_VERSION;
  if (!lib->imageBeginReadFromFile(&image, file.c_str())) {
    error = image.message;
    return std::nullopt;
  }
  if (image.width != kScreenWidth || image.height != kScreenHeight) {
    // Only this way out frees by hand: a failed begin, and the finishing read below, release
    // libpng's state themselves.
    lib->imageFree(&image);
    error = "it is " + std::to_string(image.width) + " x " + std::to_string(image.height);
    return std::nullopt;
  }
  // Set before PNG_IMAGE_SIZE, which depends on it: 320 x 200 x 3 gives 192000 bytes, whatever
  // colour type the file has.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!lib->imageFinishRead(&image, nullptr, rgb.data(), 0, nullptr)) {
    error = image.message;
    return std::nullopt;
  }
  Pixels pixels{};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Stays 255 unless all three bytes match an entry; pixel 10 is compared from bytes 30, 31 and
    // 32. Were a colour in the palette twice, its last index would win.
    pixels[i] = 255;
    for (std::size_t c = 0; c < kPalette.size(); ++c) {
      const Rgb& colour = kPalette[c];
      if (rgb[3 * i] == colour.r && rgb[3 * i + 1] == colour.g && rgb[3 * i + 2] == colour.b)
        pixels[i] = static_cast<std::uint8_t>(c);
    }
  }
  return pixels;
}

}  // namespace platform
