#include "host/live/screenshot.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "host/capture/png_writer.h"
#include "host/sharp_scaler.h"

namespace quob {

namespace {

struct PngFailure {};

void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  throw PngFailure{};
}

void OnPngWarning(png_structp, png_const_charp) {}

std::string ReadText(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

std::string Joined(const std::string& dir, const std::string& name) {
  return dir == "." ? name : dir + "/" + name;
}

}  // namespace

std::string PicturesDirectoryFrom(std::string_view user_dirs, const std::string& home) {
  std::istringstream in{std::string(user_dirs)};
  std::string found;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
    if (line.compare(start, kKey.size(), kKey) != 0) continue;
    std::string value = line.substr(start + kKey.size());
    // The file's own format: a quoted path, absolute or starting with $HOME.
    if (value.size() < 2 || value.front() != '"') continue;
    const std::size_t close = value.find('"', 1);
    if (close == std::string::npos) continue;
    value = value.substr(1, close - 1);
    if (value.rfind("$HOME", 0) == 0) {
      value = home + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    found = value;
  }
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  return found.empty() ? home : found;
}

std::string PicturesDirectory(const char* home_env, const char* config_env) {
  const std::string home = home_env && *home_env ? home_env : "/";
  const std::string config_home = config_env && *config_env ? config_env : home + "/.config";
  return PicturesDirectoryFrom(ReadText(config_home + "/user-dirs.dirs"), home);
}

std::string ScreenshotDirectory() {
  if (::access(".", W_OK) == 0) return ".";
  return PicturesDirectory(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"));
}

std::string NativeScreenshotName(std::string_view program, std::uint32_t retrace) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "-%05u.png", retrace);
  return std::string(program) + tail;
}

std::string WindowScreenshotName(std::string_view program, std::uint32_t retrace, int width,
                                 int height) {
  char tail[48];
  std::snprintf(tail, sizeof tail, "-%05u-%dx%d.png", retrace, width, height);
  return std::string(program) + tail;
}

bool WriteScreenshots(std::string_view command, std::string_view program, const DisplayFrame& frame,
                      int picture_width, const RgbFrame* shown, Look look) {
  const std::string dir = ScreenshotDirectory();
  std::error_code ec;
  if (dir != ".") std::filesystem::create_directories(dir, ec);
  const std::string native = Joined(dir, NativeScreenshotName(program, frame.retrace));
  std::string error;
  const bool native_ok = WriteIndexedPng(native, frame, error);
  bool ok = native_ok;
  std::string window;
  if (ok && picture_width >= 4) {
    const int width = picture_width;
    const int height = width * 3 / 4;
    window = Joined(dir, WindowScreenshotName(program, frame.retrace, width, height));
    SharpScaler scaler(width, height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    const std::size_t pitch = static_cast<std::size_t>(width) * 3;
    if (shown) {
      scaler.ScaleInto(*shown, rgb.data(), pitch, SharpScaler::Layout::kRgb);
    } else {
      scaler.ScaleInto(frame, rgb.data(), pitch, SharpScaler::Layout::kRgb);
    }
    if (look == Look::kCrt) {
      CrtLook crt;
      if (shown) {
        crt.MakeGlow(*shown);
      } else {
        crt.MakeGlow(frame);
      }
      crt.Spread(width, height, SharpScaler::Layout::kRgb);
      crt.Apply(rgb.data(), pitch, 0, crt.BoxRows());
    }
    ok = WriteRgbPng(window, rgb.data(), width, height, error);
  }
  const std::string name(command);
  if (!native_ok) {
    std::fprintf(stderr, "%s: screenshot not written: %s\n", name.c_str(), error.c_str());
  } else if (!ok) {
    // Half a screenshot is still one: the line says which half is there.
    std::fprintf(stderr, "%s: screenshot %s, but not %s\n", name.c_str(), native.c_str(),
                 error.c_str());
  } else if (window.empty()) {
    std::fprintf(stderr, "%s: screenshot %s\n", name.c_str(), native.c_str());
  } else {
    std::fprintf(stderr, "%s: screenshot %s and %s\n", name.c_str(), native.c_str(),
                 window.c_str());
  }
  return ok;
}

bool WriteRgbPng(const std::string& path, const std::uint8_t* rgb, int width, int height,
                 std::string& error) {
  const std::string partial = path + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok) {
    try {
      png_init_io(png, file);
      png_set_compression_level(png, 3);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                   PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      for (int y = 0; y < height; ++y) {
        png_write_row(png, rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
      }
      png_write_end(png, info);
    } catch (const PngFailure&) {
      ok = false;
    }
  } else {
    error = "out of memory";
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (std::fflush(file) != 0 || std::ferror(file)) {
    if (ok) error = std::strerror(errno);
    ok = false;
  }
  if (std::fclose(file) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(partial.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  if (!ok) std::remove(partial.c_str());
  if (!ok && error.find(path) == std::string::npos) error = path + ": " + error;
  return ok;
}

}  // namespace quob
