#include "platform/Png.h"
#include "platform/HomeFiles.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

// The header and the library must agree on the version: png_create_*_struct compares the string
// below with the loaded library's own at run time and refuses a mismatch.
static_assert(PNG_LIBPNG_VER_MAJOR == 1 && PNG_LIBPNG_VER_MINOR == 6, "built for libpng 1.6");

namespace platform {

namespace {

// libpng reports errors by longjmp to the setjmp point of its caller. Every function below that
// calls setjmp is written in C style: plain locals only, so that the jump skips no destructor.
// Objects that own memory live in the callers of those functions.

[[noreturn]] void pngQuietError(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

void pngQuietWarning(png_structp /*png*/, png_const_charp /*message*/) {}

struct PngMemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

void pngReadFromMemory(png_structp png, png_bytep out, std::size_t length) {
    auto* source = static_cast<PngMemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) {
        png_error(png, "picture cut short");
    }
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

struct PngMemorySink {
    std::vector<std::uint8_t>* out;
};

void pngWriteToMemory(png_structp png, png_bytep data, std::size_t length) {
    auto* sink = static_cast<PngMemorySink*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) {
        png_error(png, "out of memory");
    }
}

void pngFlushNothing(png_structp /*png*/) {}

struct PngDecodedShape {
    png_uint_32 width;
    png_uint_32 height;
    int channels;
    std::size_t rowBytes;
};

// Reads the chunks up to the pixels and sets the transforms that give 8-bit RGB or RGBA.
int pngReadHeaderC(png_structp png, png_infop info, PngDecodedShape* shape) {
    if (setjmp(png_jmpbuf(png))) {
        return -1;
    }
    png_read_info(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, transparency chunk to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    shape->width = png_get_image_width(png, info);
    shape->height = png_get_image_height(png, info);
    shape->channels = png_get_channels(png, info);
    shape->rowBytes = png_get_rowbytes(png, info);
    return 0;
}

int pngReadRowsC(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return -1;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return 0;
}

int pngWriteRowsC(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, int colorType,
                  png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return -1;
    }
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return 0;
}

// The read or write structure with its info structure, destroyed together.
class PngHandles {
public:
    enum class Kind { Read, Write };

    [[nodiscard]] static std::optional<PngHandles> create(Kind kind) {
        PngHandles handles(kind);
        handles.m_png =
            kind == Kind::Read
                ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning)
                : png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
        if (handles.m_png == nullptr) {
            return std::nullopt;
        }
        handles.m_info = png_create_info_struct(handles.m_png);
        if (handles.m_info == nullptr) {
            return std::nullopt;
        }
        return handles;
    }

    PngHandles(PngHandles&& other) noexcept
        : m_kind(other.m_kind),
          m_png(std::exchange(other.m_png, nullptr)),
          m_info(std::exchange(other.m_info, nullptr)) {}
    PngHandles& operator=(PngHandles&&) = delete;
    PngHandles(const PngHandles&) = delete;
    PngHandles& operator=(const PngHandles&) = delete;
    ~PngHandles() {
        if (m_png == nullptr) {
            return;
        }
        if (m_kind == Kind::Read) {
            png_destroy_read_struct(&m_png, &m_info, nullptr);
        } else {
            png_destroy_write_struct(&m_png, &m_info);
        }
    }

    [[nodiscard]] png_structp png() const { return m_png; }
    [[nodiscard]] png_infop info() const { return m_info; }

private:
    explicit PngHandles(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The header chunk comes first in every PNG; its size fields are checked here so that an
// oversized picture is told apart from a damaged one.
bool headerExceedsLimits(std::span<const std::uint8_t> data, const PngLimits& limits) {
    constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 8;
    if (data.size() < kHeaderEnd || std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    return bigEndian32(data.data() + 16) > limits.maxWidth ||
           bigEndian32(data.data() + 20) > limits.maxHeight;
}

// width * height * 4 in size_t, refused when it would overflow or pass the ceiling.
bool pixelBytesExceed(std::uint32_t width, std::uint32_t height, std::size_t ceiling) {
    const std::size_t perRow = std::size_t{width} * 4;
    if (width != 0 && perRow / 4 != width) {
        return true;
    }
    if (height != 0 && perRow > std::numeric_limits<std::size_t>::max() / height) {
        return true;
    }
    return perRow * height > ceiling;
}

}  // namespace

std::string_view describe(PngError error) {
    switch (error) {
        case PngError::NotPng:
            return "not a PNG picture";
        case PngError::Damaged:
            return "damaged PNG picture";
        case PngError::TooLarge:
            return "PNG picture too large";
        case PngError::BadImage:
            return "not a whole RGB or RGBA picture";
        case PngError::Storage:
            return "PNG file not readable or writable";
        case PngError::OutOfMemory:
            return "out of memory for the PNG picture";
    }
    return "PNG error";
}

Result<Image, PngError> readPng(std::span<const std::uint8_t> data, const PngLimits& limits) {
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
        return fail(PngError::NotPng);
    }
    if (headerExceedsLimits(data, limits)) {
        return fail(PngError::TooLarge);
    }
    auto handles = PngHandles::create(PngHandles::Kind::Read);
    if (!handles) {
        return fail(PngError::OutOfMemory);
    }
    png_structp png = handles->png();
    png_set_user_limits(png, limits.maxWidth, limits.maxHeight);
    PngMemorySource source{data.data(), data.size(), 0};
    png_set_read_fn(png, &source, pngReadFromMemory);

    PngDecodedShape shape{};
    if (pngReadHeaderC(png, handles->info(), &shape) != 0) {
        return fail(PngError::Damaged);
    }
    if (pixelBytesExceed(shape.width, shape.height, limits.maxPixelBytes)) {
        return fail(PngError::TooLarge);
    }
    if ((shape.channels != 3 && shape.channels != 4) ||
        shape.rowBytes != std::size_t{shape.width} * static_cast<std::size_t>(shape.channels)) {
        return fail(PngError::Damaged);
    }

    Image image;
    std::vector<png_bytep> rows;
    try {
        image = shape.channels == 4 ? Image::rgba(shape.width, shape.height)
                                    : Image::rgb(shape.width, shape.height);
        rows.resize(shape.height);
    } catch (const std::bad_alloc&) {
        return fail(PngError::OutOfMemory);
    }
    for (png_uint_32 y = 0; y < shape.height; ++y) {
        rows[y] = image.pixels.data() + std::size_t{y} * shape.rowBytes;
    }
    if (pngReadRowsC(png, rows.data()) != 0) {
        return fail(PngError::Damaged);
    }
    return image;
}

Result<Image, PngError> readPngFile(const std::filesystem::path& path, const PngLimits& limits) {
    auto bytes = readFile(path, homefile::kPicture);
    if (!bytes.ok()) {
        return fail(PngError::Storage);
    }
    return readPng(bytes.value(), limits);
}

Result<std::vector<std::uint8_t>, PngError> writePng(const Image& image) {
    // PNG holds its channels in R, G, B order: a picture in another order is not written with its
    // colours swapped.
    if (image.layout != PixelLayout::rgb && image.layout != PixelLayout::rgba) {
        return fail(PngError::BadImage);
    }
    // The largest size the PNG header and libpng's own checks accept.
    constexpr std::uint32_t kMaxSide = PNG_USER_WIDTH_MAX;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
        image.pixels.size() / image.height / image.bytesPerPixel() != image.width ||
        image.pixels.size() != image.stride() * image.height) {
        return fail(PngError::BadImage);
    }
    auto handles = PngHandles::create(PngHandles::Kind::Write);
    if (!handles) {
        return fail(PngError::OutOfMemory);
    }
    std::vector<std::uint8_t> out;
    std::vector<png_bytep> rows;
    try {
        rows.resize(image.height);
    } catch (const std::bad_alloc&) {
        return fail(PngError::OutOfMemory);
    }
    // libpng only reads the rows: no transform that would change them is set.
    auto* pixels = const_cast<std::uint8_t*>(image.pixels.data());
    for (std::uint32_t y = 0; y < image.height; ++y) {
        rows[y] = pixels + std::size_t{y} * image.stride();
    }
    PngMemorySink sink{&out};
    png_set_write_fn(handles->png(), &sink, pngWriteToMemory, pngFlushNothing);
    const int colorType = image.layout == PixelLayout::rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    if (pngWriteRowsC(handles->png(), handles->info(), image.width, image.height, colorType, rows.data()) !=
        0) {
        return fail(PngError::OutOfMemory);
    }
    return out;
}

Result<void, PngError> writePngFile(const std::filesystem::path& path, const Image& image, mode_t mode) {
    auto bytes = writePng(image);
    if (!bytes.ok()) {
        return fail(bytes.error());
    }
    if (!writeFileAtomically(path, bytes.value(), mode).ok()) {
        return fail(PngError::Storage);
    }
    return {};
}

}  // namespace platform
