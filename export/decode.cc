#include "export/decode.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "export/block_search.h"

namespace tagstamp {
namespace {

iconv_t Handle(void* handle) { return static_cast<iconv_t>(handle); }

constexpr unsigned char kFirstNonAscii = 128;

// The bytes from the start of `bytes` that are ASCII.
std::size_t AsciiRun(std::string_view bytes) {
  return block_search::FirstMarked(bytes, 0, [](block_search::Block block) {
    return block >= kFirstNonAscii;
  });
}

}  // namespace

std::unique_ptr<Decoder> Decoder::Open(const std::string& codePage,
                                       std::string* reason) {
  const iconv_t handle = ::iconv_open("UTF-8", codePage.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    *reason = errno == EINVAL ? "iconv knows no such code page"
                              : std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<Decoder> decoder(new Decoder(handle, codePage));
  // Only a code page that gives the bytes below 128 as ASCII may have them
  // copied past iconv.
  std::string ascii;
  for (int byte = 0; byte < kFirstNonAscii; ++byte) {
    ascii.push_back(static_cast<char>(byte));
  }
  std::string decoded;
  std::size_t bad = 0;
  decoder->asciiAsIs =
      decoder->Convert(ascii, &decoded, &bad) && decoded == ascii;
  return decoder;
}

Decoder::Decoder(void* iconvHandle, std::string codePage)
    : handle(iconvHandle), name(std::move(codePage)), asciiAsIs(false) {}

Decoder::~Decoder() { ::iconv_close(Handle(handle)); }

bool Decoder::GivesBackAsIs(std::string_view bytes) const {
  return asciiAsIs && AsciiRun(bytes) == bytes.size();
}

bool Decoder::Append(std::string_view bytes, std::string* out,
                     std::size_t* badOffset) {
  if (!asciiAsIs) {
    return Convert(bytes, out, badOffset);
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t run = AsciiRun(bytes.substr(at));
    out->append(bytes.substr(at, run));
    at += run;
    if (at == bytes.size()) {
      break;
    }
    // The bytes up to the next ASCII one: a sequence of the code page that
    // is whole in them, or none that is text.
    std::size_t end = at;
    while (end < bytes.size() &&
           static_cast<unsigned char>(bytes[end]) >= kFirstNonAscii) {
      ++end;
    }
    std::size_t bad = 0;
    if (!Convert(bytes.substr(at, end - at), out, &bad)) {
      *badOffset = at + bad;
      return false;
    }
    at = end;
  }
  return true;
}

bool Decoder::Convert(std::string_view bytes, std::string* out,
                      std::size_t* badOffset) {
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    // UTF-8 takes at most four bytes for any character, and a shift
    // sequence gives none.
    const std::size_t begin = out->size();
    out->resize(begin + 4 * inLeft + 8);
    char* outAt = out->data() + begin;
    std::size_t outLeft = out->size() - begin;
    const std::size_t done =
        ::iconv(Handle(handle), &in, &inLeft, &outAt, &outLeft);
    out->resize(static_cast<std::size_t>(outAt - out->data()));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ: not a sequence of the code page; EINVAL: one cut short.
      *badOffset = bytes.size() - inLeft;
      ::iconv(Handle(handle), nullptr, nullptr, nullptr, nullptr);
      return false;
    }
  }
  // Back to the initial shift state, for the next text.
  char* outAt = nullptr;
  std::size_t outLeft = 0;
  ::iconv(Handle(handle), nullptr, nullptr, &outAt, &outLeft);
  return true;
}

}  // namespace tagstamp
