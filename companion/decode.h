// The sources' code page to UTF-8. Only a code page that keeps ASCII as it
// is, on its own and after any other byte, is accepted: the line rules, the
// separator, the blanks and what the formats escape are ASCII bytes, looked
// for before anything is decoded (a code page may give bytes below 32 other
// than CR and LF characters of its own; they are then decoded). UTF-8 itself
// is only checked; a code page of one byte a character is decoded through a
// table made with iconv at start, each byte's characters whatever their
// length; any other (several bytes a character, a letter combined with the
// byte after it, or two characters that come out in another order) goes
// through iconv.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "companion/program.h"
#include "textfile/line_scan.h"

namespace tagstamp {

class Decoder {
 public:
  // The decoder for `codePage`; null, with the reason in *reason, when iconv
  // knows no such code page or it does not keep ASCII as it is. Throws
  // std::bad_alloc when there is not the memory to open it.
  static std::unique_ptr<Decoder> Open(const std::string& codePage,
                                       std::string* reason);
  virtual ~Decoder() = default;

  // The code page as it was named, for messages.
  const std::string& Name() const { return name; }
  // UTF-8: the bytes are their own text once they are found valid.
  bool IsUtf8() const { return utf8; }
  // The kinds of byte that are not their own text: bytes beyond ASCII, and
  // for some code pages bytes below 32 too. A piece without them is copied
  // as it is.
  ByteKinds DecodedKinds() const { return kinds; }
  // Whether a byte it decodes can become ASCII (ARMSCII-8 gives a comma,
  // ISIRI-3342 an LF): then what a format looks for (quotes, commas, line
  // ends) must be looked for in the decoded text, not in the bytes.
  bool DecodesToAscii() const { return givesAscii; }
  // Whether a byte it decodes can become U+0085, U+2028 or U+2029, which
  // JSON writes escaped (ISO-8859-1 gives U+0085): decoded text must then
  // be looked at for them. UTF-8 says no: its bytes are looked at as they
  // are found valid (FirstNonUtf8).
  bool MayGiveJsonLineBreaks() const { return givesLineBreaks; }

  // The offset of the first byte of `bytes` that is not text in the code
  // page (the start of a sequence that is no character, or one cut short);
  // npos when all are.
  virtual std::size_t FirstBad(std::string_view bytes) = 0;

  // Hands the UTF-8 of `bytes`, which FirstBad found to be text, to `take`
  // in pieces of at most a few KiB. The text of ASCII bytes is themselves.
  virtual void Decode(std::string_view bytes,
                      const std::function<void(std::string_view)>& take) = 0;

  // The UTF-8 of `bytes`, or nothing when a byte is not text (*bad is then
  // its offset).
  bool DecodeAll(std::string_view bytes, std::string* out, std::size_t* bad);

 protected:
  Decoder(std::string codePage, ByteKinds decoded, bool toAsciiToo,
          bool lineBreaks, bool isUtf8 = false)
      : name(std::move(codePage)),
        utf8(isUtf8),
        givesAscii(toAsciiToo),
        givesLineBreaks(lineBreaks),
        kinds(decoded) {}

 private:
  std::string name;
  bool utf8;
  bool givesAscii;
  bool givesLineBreaks;
  ByteKinds kinds;
};

// The decoder for `codePage`, or null with "prog: CODEPAGE: reason" said.
std::unique_ptr<Decoder> OpenDecoder(const Program& program,
                                     const std::string& codePage);

// `bytes` as UTF-8 to show: as they are where they are UTF-8, with U+FFFD
// for each byte that is not.
std::string Utf8Shown(std::string_view bytes);

// The offset of the first byte of `bytes` that is not UTF-8 (RFC 3629: no
// overlong form, no surrogate, nothing beyond U+10FFFF), or npos.
std::size_t FirstNonUtf8(std::string_view bytes);
// The same, and *lineBreaks set when the bytes before that one hold U+0085,
// U+2028 or U+2029, which JSON escapes (and left as it was otherwise).
std::size_t FirstNonUtf8(std::string_view bytes, bool* lineBreaks);

}  // namespace tagstamp
