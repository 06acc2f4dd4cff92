// Build tool: renders the icon source (SVG) into the raster icons the build
// needs: the C++ source of the embedded tray and window icons (straight
// RGBA), and the PNG files the application configuration lists.
//
// Premultiplied rendering loses the colour of faint edge pixels. The icon's
// outline is one fill colour (the matte, given on the command line), so the
// colour of each pixel is taken from a second rendering over that matte and
// only the alpha from the plain one: the smoothed corners keep the exact fill.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
// Drops the one reference that rsvg_handle_new_from_file hands to its caller.
struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The surface stays null until render() succeeds, since it is moved in only at the end.
struct Rendered {
  int size = 0;
  Surface surface;
};

// Components run from 0 to 1, the range cairo_set_source_rgb takes.
struct Colour {
  double r = 0, g = 0, b = 0;
};

// Scales the SVG into a size by size square. With a null matte the ground stays transparent, so
// alpha records the icon's own coverage. On failure `error` holds the reason and `out` is
// untouched.
bool render(RsvgHandle* svg, int size, const Colour* matte, Rendered& out, std::string& error) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  if (matte) {
    cairo_set_source_rgb(cr.get(), matte->r, matte->g, matte->b);
    cairo_paint(cr.get());
  }
  RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
  GError* raw = nullptr;
  if (!rsvg_handle_render_document(svg, cr.get(), &viewport, &raw)) {
    error = raw ? raw->message : "unknown error";
    if (raw) g_error_free(raw);
    return false;
  }
  // straight_rgba reads the pixel memory directly, so pending drawing must reach it first.
  cairo_surface_flush(surface.get());
  out.size = size;
  out.surface = std::move(surface);
  return true;
}

// Straight RGBA bytes from cairo's native-endian ARGB words: alpha from the
// plain rendering, colour from the one over the matte (opaque, so it needs no
// division by alpha).
std::vector<unsigned char> straight_rgba(const Rendered& plain, const Rendered& over_matte) {
  auto pixel = [](const Rendered& image, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(image.surface.get());
    const int stride = cairo_image_surface_get_stride(image.surface.get());
    // The stride counts bytes, so the row offset is added before the cast to 32-bit words; x then
    // counts whole pixels.
    return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
  };
  std::vector<unsigned char> rgba;
  rgba.reserve(static_cast<std::size_t>(plain.size) * plain.size * 4);
  for (int y = 0; y < plain.size; ++y) {
    for (int x = 0; x < plain.size; ++x) {
      const std::uint32_t alpha = pixel(plain, x, y) >> 24;
      // Fully transparent pixels become four zero bytes instead of carrying the matte's colour.
      // Otherwise, plain alpha 0x80 with a matte word of 0xFF336699 gives the bytes 33 66 99 80.
      const std::uint32_t colour = alpha == 0 ? 0 : pixel(over_matte, x, y);
      rgba.push_back(static_cast<unsigned char>(colour >> 16));
      rgba.push_back(static_cast<unsigned char>(colour >> 8));
      rgba.push_back(static_cast<unsigned char>(colour));
      rgba.push_back(static_cast<unsigned char>(alpha));
    }
  }
  return rgba;
}

std::optional<Colour> parse_colour(const std::string& text) {
  unsigned r = 0, g = 0, b = 0;
  // sscanf alone would accept extra text after the third pair, hence the length test. "#ff8000"
  // gives 1.0, about 0.502 and 0.
  if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) return std::nullopt;
  return Colour{r / 255.0, g / 255.0, b / 255.0};
}

void write_bytes(std::ostream& out, const std::vector<unsigned char>& bytes) {
  // Each entry, such as " 0xff,", takes six characters and a terminator, so eight bytes are
  // enough.
  char buffer[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    std::snprintf(buffer, sizeof buffer, " 0x%02x,", bytes[i]);
    out << buffer;
  }
  out << "\n";
}

// Builds the whole generated source in memory. The tray bytes fill a std::array of kTrayIconBytes
// (48 * 48 * 4 = 9216), so a larger rendering would not compile and a smaller one would be padded
// with zeros. The window icon is built on the first call of the emitted function.
std::string icon_source(const std::string& svg_name, const std::vector<unsigned char>& tray,
                        const std::vector<unsigned char>& window, int window_size) {
  std::ostringstream out;
  out << "// Generated from " << svg_name << " by rasterize_icons; edit the SVG, not this file.\n"
      << "#include \"icons/icon_images.h\"\n\n"
      << "#include <iterator>\n\n"
      << "namespace talvexia {\n\n"
      << "const std::array<std::uint8_t, kTrayIconBytes> TRAY_ICON_IMAGE = {{";
  write_bytes(out, tray);
  out << "}};\n\n"
      << "namespace {\n"
      << "constexpr std::uint8_t kWindowIconRgba[] = {";
  write_bytes(out, window);
  out << "};\n"
      << "}  // namespace\n\n"
      << "const fw::Icon& default_window_icon_image() {\n"
      << "  static const fw::Icon icon{" << window_size << ", " << window_size
      << ", {std::begin(kWindowIconRgba), std::end(kWindowIconRgba)}};\n"
      << "  return icon;\n"
      << "}\n\n"
      << "}  // namespace talvexia\n";
  return out.str();
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Flushing brings out write errors still hidden by the buffer; a failed open has already left
  // the stream in a failed state, so it is reported here too.
  return static_cast<bool>(file.flush());
}

}  // namespace

// Returns 2 for bad arguments and 1 for a failed read, rendering or write. The C++ source is
// written last, so an earlier failure leaves the previous one as it was, though some PNG files may
// already be replaced.
int main(int argc, char** argv) {
  // The colour is parsed only when the argument count is right, so argv[2] exists; a wrong count
  // and a malformed colour both end in the usage text.
  const auto matte = argc == 5 ? parse_colour(argv[2]) : std::nullopt;
  if (!matte) {
    std::fprintf(stderr, "usage: %s <icon.svg> <#rrggbb matte> <out.cpp> <png-folder>\n", argv[0]);
    return 2;
  }
  const std::string svg_path = argv[1], cpp_path = argv[3], png_dir = argv[4];

  GError* raw = nullptr;
  std::unique_ptr<RsvgHandle, GObjectDeleter> svg(rsvg_handle_new_from_file(svg_path.c_str(), &raw));
  if (!svg) {
    std::fprintf(stderr, "rasterize_icons: cannot read %s: %s\n", svg_path.c_str(), raw ? raw->message : "?");
    if (raw) g_error_free(raw);
    return 1;
  }

  // The tray size has to equal kTrayIconSize in icons/icon_images.h, which this tool does not
  // include.
  constexpr int kTraySize = 48, kWindowSize = 32;
  struct Png {
    int size;
    const char* name;
  };
  // The "@2x" file is named for its logical size: 128 at double scale is 256 pixels.
  constexpr Png kPngs[] = {{32, "32x32.png"}, {128, "128x128.png"}, {256, "128x128@2x.png"}};

  std::string error;
  Rendered tray, tray_colour, window, window_colour;
  // Evaluation stops at the first failure, so `error` belongs to the rendering that failed.
  if (!render(svg.get(), kTraySize, nullptr, tray, error) ||
      !render(svg.get(), kTraySize, &*matte, tray_colour, error) ||
      !render(svg.get(), kWindowSize, nullptr, window, error) ||
      !render(svg.get(), kWindowSize, &*matte, window_colour, error)) {
    std::fprintf(stderr, "rasterize_icons: cannot render %s: %s\n", svg_path.c_str(), error.c_str());
    return 1;
  }
  for (const Png& png : kPngs) {
    Rendered image;
    // No matte is needed here: cairo's PNG writer converts premultiplied pixels to straight alpha
    // itself.
    if (!render(svg.get(), png.size, nullptr, image, error)) {
      std::fprintf(stderr, "rasterize_icons: cannot render %s: %s\n", svg_path.c_str(), error.c_str());
      return 1;
    }
    const std::string path = png_dir + "/" + png.name;
    if (cairo_surface_write_to_png(image.surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "rasterize_icons: cannot write %s\n", path.c_str());
      return 1;
    }
  }

  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  // "icons/mark.svg" has its slash at 5, so the name starts at 6.
  const std::string svg_name = svg_path.substr(svg_path.find_last_of('/') + 1);
  if (!write_file(cpp_path, icon_source(svg_name, straight_rgba(tray, tray_colour), straight_rgba(window, window_colour), kWindowSize))) {
    std::fprintf(stderr, "rasterize_icons: cannot write %s\n", cpp_path.c_str());
    return 1;
  }
  return 0;
}
