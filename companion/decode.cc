#include "companion/decode.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "companion/command_line.h"
#include "companion/json_text.h"
#include "textfile/byte_search.h"

namespace tagstamp {
namespace {

constexpr std::size_t kPiece = 4096;
constexpr unsigned kFirstNonAscii = 128;

bool HoldsAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char byte) {
    return static_cast<unsigned char>(byte) < kFirstNonAscii;
  });
}

// The bytes from `at` on that are ASCII, sixteen at a time.
std::size_t AsciiRunEnd(std::string_view bytes, std::size_t at) {
  return byte_search::FirstMarked(bytes, at, byte_search::kBeyondAscii);
}

// One conversion of iconv's, kept open for the run.
class Iconv {
 public:
  static std::optional<Iconv> Open(const std::string& codePage) {
    const iconv_t handle = ::iconv_open("UTF-8", codePage.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) {
      return std::nullopt;
    }
    return Iconv(handle);
  }
  Iconv(Iconv&& other) noexcept : handle(other.handle) {
    other.handle = reinterpret_cast<iconv_t>(-1);
  }
  Iconv& operator=(Iconv&&) = delete;
  ~Iconv() {
    if (handle != reinterpret_cast<iconv_t>(-1)) {
      ::iconv_close(handle);
    }
  }

  // Converts `bytes` as one text: each piece of UTF-8 to `take`, and what a
  // converter holds back (a letter waiting for a mark to combine with) at
  // the end. The offset of the first byte that is not text, or npos; the
  // state is back at its start afterwards either way. *cutShort, when
  // given, tells whether that byte began a sequence that the bytes ended.
  template <typename Take>
  std::size_t Convert(std::string_view bytes, Take&& take,
                      bool* cutShort = nullptr) {
    char out[kPiece];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t bad = std::string_view::npos;
    // The input, then a last call that puts out what the converter holds.
    bool flushed = false;
    while (!flushed) {
      char* outAt = out;
      std::size_t outLeft = sizeof out;
      const bool flushing = inLeft == 0;
      const std::size_t done =
          flushing ? ::iconv(handle, nullptr, nullptr, &outAt, &outLeft)
                   : ::iconv(handle, &in, &inLeft, &outAt, &outLeft);
      const int error = errno;
      if (outAt != out) {
        take(std::string_view(out, static_cast<std::size_t>(outAt - out)));
      }
      if (done != static_cast<std::size_t>(-1)) {
        flushed = flushing;
        continue;
      }
      if (error == E2BIG) {
        continue;
      }
      // EILSEQ: no sequence of the code page; EINVAL: one cut short.
      bad = bytes.size() - inLeft;
      if (cutShort != nullptr) {
        *cutShort = error == EINVAL;
      }
      break;
    }
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    return bad;
  }

  // The UTF-8 of `bytes`, or nothing when they are not all text.
  std::optional<std::string> ConvertAll(std::string_view bytes) {
    std::string text;
    if (Convert(bytes, [&](std::string_view piece) { text += piece; }) !=
        std::string_view::npos) {
      return std::nullopt;
    }
    return text;
  }

 private:
  explicit Iconv(iconv_t opened) : handle(opened) {}
  iconv_t handle;
};

class Utf8Decoder : public Decoder {
 public:
  explicit Utf8Decoder(std::string codePage)
      : Decoder(std::move(codePage), kHoldsNonAscii, false, false, true) {}

  std::size_t FirstBad(std::string_view bytes) override {
    return FirstNonUtf8(bytes);
  }
  void Decode(std::string_view bytes,
              const std::function<void(std::string_view)>& take) override {
    take(bytes);
  }
};

// The UTF-8 of each byte; empty for one that is no text.
using CharacterTable = std::array<std::string, 256>;
// The width of a table decoder's slot when every character fits in four
// bytes, as in most pages.
constexpr std::size_t kShortSlot = 4;

// A code page of one byte a character: each byte is a character of its own,
// or no text. kShort: every character fits in kShortSlot, so that the
// compiler knows the width of the copy.
template <bool kShort>
class TableDecoder : public Decoder {
 public:
  using Table = CharacterTable;

  TableDecoder(std::string codePage, const Table& characters, ByteKinds decoded,
               bool toAscii)
      : Decoder(std::move(codePage), decoded, toAscii,
                GivesLineBreaks(characters)),
        slot(SlotFor(characters)),
        slots(new char[256 * slot]()),
        piece(new char[kPiece + slot]) {
    for (std::size_t byte = 0; byte < characters.size(); ++byte) {
      const std::string& character = characters[byte];
      std::memcpy(slots.get() + byte * slot, character.data(),
                  character.size());
      sizes[byte] = static_cast<std::uint16_t>(character.size());
      everyByteText = everyByteText &&
                      (!IsOther(static_cast<char>(byte)) || !character.empty());
    }
  }

  std::size_t FirstBad(std::string_view bytes) override {
    // Most code pages give every byte a character.
    if (everyByteText) {
      return std::string_view::npos;
    }
    for (std::size_t at = NextOther(bytes, 0); at < bytes.size();
         at = NextOther(bytes, at + 1)) {
      if (sizes[static_cast<unsigned char>(bytes[at])] == 0) {
        return at;
      }
    }
    return std::string_view::npos;
  }

  void Decode(std::string_view bytes,
              const std::function<void(std::string_view)>& take) override {
    // A piece may run a slot's width past kPiece before it is handed over.
    char* const out = piece.get();
    std::size_t used = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t run =
          std::min(NextOther(bytes, at) - at, kPiece - used);
      std::memcpy(out + used, bytes.data() + at, run);
      used += run;
      at += run;
      // The bytes beyond ASCII of a word come together: they are taken one
      // after another without a search between them.
      while (at < bytes.size() && used < kPiece && IsOther(bytes[at])) {
        const auto code = static_cast<unsigned char>(bytes[at]);
        // A whole slot is copied.
        if constexpr (kShort) {
          std::memcpy(out + used, slots.get() + code * kShortSlot, kShortSlot);
        } else {
          std::memcpy(out + used, slots.get() + code * slot, slot);
        }
        used += sizes[code];
        ++at;
      }
      if (used >= kPiece) {
        take(std::string_view(out, used));
        used = 0;
      }
    }
    if (used > 0) {
      take(std::string_view(out, used));
    }
  }

 private:
  // The width of a slot: four bytes, or the longest character of the page
  // where one is longer (a byte may give several characters).
  static std::size_t SlotFor(const Table& characters) {
    std::size_t longest = kShortSlot;
    for (const std::string& character : characters) {
      longest = std::max(longest, character.size());
    }
    return longest;
  }

  static bool GivesLineBreaks(const Table& characters) {
    return std::any_of(
        characters.begin(), characters.end(), [](const std::string& text) {
          std::string_view escape;
          return !text.empty() && JsonLineBreakAt(text, 0, &escape) > 0;
        });
  }

  bool IsOther(char byte) const {
    const auto code = static_cast<unsigned char>(byte);
    return code >= kFirstNonAscii ||
           ((DecodedKinds() & kHoldsControl) != 0 && code < 32);
  }
  // The first byte from `at` on that is not its own text: beyond ASCII, or
  // below 32 where the code page gives those bytes other characters.
  std::size_t NextOther(std::string_view bytes, std::size_t at) const {
    if ((DecodedKinds() & kHoldsControl) == 0) {
      return AsciiRunEnd(bytes, at);
    }
    return byte_search::FirstMarked(bytes, at,
                                    byte_search::kBeyondAsciiOrBelowSpace);
  }
  // Each byte's character in a slot of its own, and its length.
  std::size_t slot;
  std::unique_ptr<char[]> slots;
  std::array<std::uint16_t, 256> sizes = {};
  // Where the UTF-8 of a piece is put together.
  std::unique_ptr<char[]> piece;
  bool everyByteText = true;
};

// Several bytes a character, or a letter combined with the byte after it.
class IconvDecoder : public Decoder {
 public:
  IconvDecoder(std::string codePage, Iconv converter, ByteKinds decoded,
               bool toAscii)
      : Decoder(std::move(codePage), decoded, toAscii, true),
        iconv(std::move(converter)) {}

  std::size_t FirstBad(std::string_view bytes) override {
    return iconv.Convert(bytes, [](std::string_view) {});
  }
  void Decode(std::string_view bytes,
              const std::function<void(std::string_view)>& take) override {
    (void)iconv.Convert(bytes, take);
  }

 private:
  Iconv iconv;
};

// Whether the name is UTF-8's, in any of the spellings iconv takes.
bool NamesUtf8(std::string_view name) {
  return SameLetters(name, "UTF-8") || SameLetters(name, "UTF8");
}

// The starters of the stateful code pages' shifts: ISO-2022's escape
// sequences, shift-out, HZ's and UTF-7's. Each followed by ASCII must still
// give ASCII.
constexpr std::string_view kShifts[] = {
    "\x1b$B", "\x1b$@", "\x1b$A", "\x1b$(C", "\x1b$(D", "\x1b$)C",
    "\x1b(J", "\x1b(I", "\x0e",   "~{",      "+",
};

}  // namespace

std::size_t FirstNonUtf8(std::string_view bytes) {
  bool lineBreaks = false;
  return FirstNonUtf8(bytes, &lineBreaks);
}

std::size_t FirstNonUtf8(std::string_view bytes, bool* lineBreaks) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  const auto byteAt = [&](std::size_t i) {
    return static_cast<unsigned char>(data[i]);
  };
  const auto continues = [&](std::size_t i) {
    return i < size && byteAt(i) >= 0x80 && byteAt(i) <= 0xBF;
  };
  // Text beyond ASCII is mostly ASCII between its letters: each run of it
  // is passed sixteen bytes at a time, in line, the last sixteen of the
  // bytes read again rather than a byte at a time.
  constexpr std::size_t kWidth = byte_search::kVectorBytes;
  const auto highBits = [&](std::size_t from) {
    return byte_search::Bits(byte_search::Load(data + from));
  };
  std::size_t at = 0;
  for (;;) {
    if (at + kWidth <= size) {
      if (const std::uint32_t high = highBits(at); high != 0) {
        at += static_cast<std::size_t>(std::countr_zero(high));
      } else {
        at += kWidth;
        continue;
      }
    } else if (at >= size) {
      return std::string_view::npos;
    } else if (size >= kWidth) {
      const std::size_t start = size - kWidth;
      const std::uint32_t high = highBits(start) >> (at - start);
      if (high == 0) {
        return std::string_view::npos;
      }
      at += static_cast<std::size_t>(std::countr_zero(high));
    } else {
      while (at < size && byteAt(at) < kFirstNonAscii) {
        ++at;
      }
      if (at == size) {
        return std::string_view::npos;
      }
    }
    const unsigned lead = byteAt(at);
    // The sequence's length, and the range of its second byte, which rules
    // out overlong forms, surrogates and what lies beyond U+10FFFF.
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC3 && lead <= 0xDF) {
      // The letters with accents of most languages: nothing more to ask.
      if (!continues(at + 1)) {
        return at;
      }
      at += 2;
      continue;
    }
    if (lead == 0xC2) {
      // U+0080 to U+00BF, among them U+0085 (C2 85), which JSON escapes:
      // looked for here, apart, so that the other letters pay nothing.
      if (!continues(at + 1)) {
        return at;
      }
      *lineBreaks = *lineBreaks || byteAt(at + 1) == 0x85;
      at += 2;
      continue;
    }
    if (lead == 0xE2) {
      // U+2000 to U+2FFF, among them U+2028 and U+2029 (E2 80 A8, E2 80
      // A9).
      if (!continues(at + 1) || !continues(at + 2)) {
        return at;
      }
      *lineBreaks = *lineBreaks ||
                    (byteAt(at + 1) == 0x80 && (byteAt(at + 2) | 1) == 0xA9);
      at += 3;
      continue;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return at;
    }
    if (at + length > size) {
      return at;
    }
    if (byteAt(at + 1) < low || byteAt(at + 1) > high) {
      return at;
    }
    for (std::size_t i = 2; i < length; ++i) {
      if (byteAt(at + i) < 0x80 || byteAt(at + i) > 0xBF) {
        return at;
      }
    }
    at += length;
  }
}

std::string Utf8Shown(std::string_view bytes) {
  std::string shown;
  for (;;) {
    const std::size_t bad = FirstNonUtf8(bytes);
    if (bad == std::string_view::npos) {
      return shown + std::string(bytes);
    }
    shown += bytes.substr(0, bad);
    shown += "\xEF\xBF\xBD";
    bytes.remove_prefix(bad + 1);
  }
}

bool Decoder::DecodeAll(std::string_view bytes, std::string* out,
                        std::size_t* bad) {
  *bad = FirstBad(bytes);
  if (*bad != std::string_view::npos) {
    return false;
  }
  Decode(bytes, [&](std::string_view piece) { out->append(piece); });
  return true;
}

std::unique_ptr<Decoder> Decoder::Open(const std::string& codePage,
                                       std::string* reason) {
  std::optional<Iconv> iconv = Iconv::Open(codePage);
  if (!iconv && errno == ENOMEM) {
    // Memory exhausted is said as such wherever it strikes.
    throw std::bad_alloc();
  }
  if (!iconv) {
    *reason = errno == EINVAL ? "iconv knows no such code page"
                              : std::strerror(errno);
    return nullptr;
  }
  if (NamesUtf8(codePage)) {
    return std::make_unique<Utf8Decoder>(codePage);
  }
  // The bytes that the line rules and the formats look at (the printable
  // ASCII characters, CR and LF) must be themselves, on their own, after each
  // byte from 128 on, and after each shift of a stateful code page; the other
  // bytes below 32 may be characters of the code page's own, and are then
  // decoded as the bytes beyond ASCII are.
  const std::string keepsNoAscii =
      "the line rules are read in ASCII, and this code page does not keep "
      "ASCII as it is";
  const auto discard = [](std::string_view) {};
  CharacterTable table;
  std::string ascii;
  std::string asciiText;
  ByteKinds kinds = kHoldsNonAscii;
  for (unsigned byte = 0; byte < kFirstNonAscii; ++byte) {
    const char alone = static_cast<char>(byte);
    ascii.push_back(alone);
    const std::optional<std::string> character =
        iconv->ConvertAll(std::string(1, alone));
    const bool looked = byte >= 32 || alone == '\r' || alone == '\n';
    if (!character || (looked && *character != std::string(1, alone))) {
      *reason = keepsNoAscii;
      return nullptr;
    }
    if (*character != std::string(1, alone)) {
      kinds |= kHoldsControl;
    }
    table[byte] = *character;
    asciiText += *character;
  }
  if (iconv->ConvertAll(ascii) != asciiText) {
    *reason = keepsNoAscii;
    return nullptr;
  }
  // A byte below 32 that is decoded, to what is ASCII but not itself.
  bool toAscii = false;
  for (unsigned byte = 0; byte < 32; ++byte) {
    toAscii =
        toAscii || (table[byte] != std::string(1, static_cast<char>(byte)) &&
                    HoldsAscii(table[byte]));
  }
  bool oneByte = true;
  for (unsigned byte = kFirstNonAscii; byte < 256; ++byte) {
    const std::string alone(1, static_cast<char>(byte));
    const std::optional<std::string> character = iconv->ConvertAll(alone);
    bool lead = false;
    if (character) {
      toAscii = toAscii || HoldsAscii(*character);
      // A character of its own: ASCII after it must stay as it was.
      if (iconv->ConvertAll(alone + ascii) != *character + asciiText) {
        *reason = keepsNoAscii;
        return nullptr;
      }
      table[byte] = *character;
      // A letter that a mark after it combines with makes a table wrong.
      if (iconv->ConvertAll("a" + alone) != "a" + *character) {
        oneByte = false;
      }
    } else if (iconv->Convert(alone, discard, &lead); lead) {
      // The first byte of a longer sequence: no ASCII byte may end it.
      oneByte = false;
      for (const char next : ascii) {
        if (iconv->ConvertAll(alone + next)) {
          *reason = keepsNoAscii;
          return nullptr;
        }
      }
    }
  }
  for (const std::string_view shift : kShifts) {
    const std::optional<std::string> shifted =
        iconv->ConvertAll(std::string(shift) + ascii);
    const std::optional<std::string> alone =
        iconv->ConvertAll(std::string(shift));
    if (shifted && (!alone || *shifted != *alone + asciiText)) {
      *reason = keepsNoAscii;
      return nullptr;
    }
  }
  // Two characters beyond ASCII side by side must be those two in order: a
  // page that reorders them (TSCII writes a vowel sign before the consonant
  // it follows) or puts them together (CP1255 a point with its letter)
  // cannot be read a byte at a time. Every pair is tried at once, in a text
  // in which each character follows each other one exactly once (a de
  // Bruijn sequence: each character, then it before each later one, and
  // the first again at the end).
  if (oneByte) {
    std::string characters;
    for (unsigned byte = kFirstNonAscii; byte < 256; ++byte) {
      if (!table[byte].empty()) {
        characters.push_back(static_cast<char>(byte));
      }
    }
    const std::size_t count = characters.size();
    std::string sequence(count * count + (count > 0 ? 1 : 0), '\0');
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      sequence[at++] = characters[i];
      for (std::size_t j = i + 1; j < count; ++j) {
        sequence[at++] = characters[i];
        sequence[at++] = characters[j];
      }
    }
    if (count > 0) {
      sequence[at] = characters.front();
    }
    std::size_t size = 0;
    for (const char byte : sequence) {
      size += table[static_cast<unsigned char>(byte)].size();
    }
    std::string expected(size, '\0');
    at = 0;
    for (const char byte : sequence) {
      const std::string& character = table[static_cast<unsigned char>(byte)];
      std::memcpy(expected.data() + at, character.data(), character.size());
      at += character.size();
    }
    oneByte = iconv->ConvertAll(sequence) == expected;
  }
  if (oneByte) {
    if (std::all_of(table.begin(), table.end(), [](const std::string& text) {
          return text.size() <= kShortSlot;
        })) {
      return std::make_unique<TableDecoder<true>>(codePage, table, kinds,
                                                  toAscii);
    }
    return std::make_unique<TableDecoder<false>>(codePage, table, kinds,
                                                 toAscii);
  }
  // What a sequence of several bytes becomes cannot all be tried; it is
  // taken as possibly ASCII, or a character JSON escapes, so that the
  // formats look at the decoded text.
  return std::make_unique<IconvDecoder>(codePage, std::move(*iconv), kinds,
                                        true);
}

std::unique_ptr<Decoder> OpenDecoder(const Program& program,
                                     const std::string& codePage) {
  std::string reason;
  std::unique_ptr<Decoder> decoder = Decoder::Open(codePage, &reason);
  if (decoder == nullptr) {
    program.SayAbout(codePage, reason);
  }
  return decoder;
}

}  // namespace tagstamp
