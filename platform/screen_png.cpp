/*
 * Turns the screen's colour numbers into a palette PNG and back. Writing goes through libpng row
 * by row and stores each pixel as an index into the palette; reading lets libpng's simplified
 * interface decode to RGB and then looks each pixel up in the same palette. The two share no
 * state, and both report failure as text, the writer as its result and the reader through `error`.
 */
#include "platform/screen_png.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <vector>

#include "platform/palette.h"

namespace platform {

std::optional<std::string> writeScreenPng(const Pixels& pixels, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "cannot write " + path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return "cannot make a PNG";
  }
  // libpng reports a write error by jumping back to this point, so png, info and file must be set
  // before it and left unchanged after it: the branch releases all three.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return "cannot write " + path;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 4> colours{};
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  }
  png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_write_info(png, info);
  std::array<png_byte, kScreenWidth> row{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // The mask keeps the index within the four colours: 255, which readScreenPng gives for an
      // unknown colour, would be written as 3.
      row[static_cast<std::size_t>(x)] = pixels[static_cast<std::size_t>(y * kScreenWidth + x)] & 3;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so a full disk can show itself here
  // first.
  if (std::fclose(file) != 0) return "cannot write " + path;
  return std::nullopt;
}

std::optional<Pixels> readScreenPng(const std::filesystem::path& file, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) {
    error = image.message;
    return std::nullopt;
  }
  if (image.width != kScreenWidth || image.height != kScreenHeight) {
    png_image_free(&image);
    error = "it is " + std::to_string(image.width) + " x " + std::to_string(image.height);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    error = image.message;
    return std::nullopt;
  }
  Pixels pixels{};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Stands unless a palette entry matches in all three channels.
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
