// The sources' code page to UTF-8, with iconv. A run of bytes below 128 is
// copied as it is where the code page leaves those bytes as ASCII, as every
// code page a message file would be in does; the rest goes through iconv.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tagstamp {

class Decoder {
 public:
  // The conversion from `codePage` (any name iconv knows) to UTF-8; null,
  // with the reason in *reason, when iconv cannot make it.
  static std::unique_ptr<Decoder> Open(const std::string& codePage,
                                       std::string* reason);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Appends the UTF-8 of `bytes` to *out. False when a sequence of them is
  // not text in the code page: *badOffset is where it begins, and *out holds
  // what came before it.
  bool Append(std::string_view bytes, std::string* out, std::size_t* badOffset);

  // Whether Append would give `bytes` back as they are: ASCII, in a code
  // page that leaves ASCII as it is.
  bool GivesBackAsIs(std::string_view bytes) const;

  // Whether the code page leaves ASCII as it is.
  bool LeavesAsciiAsIs() const { return asciiAsIs; }

  // The code page as named, for messages.
  const std::string& Name() const { return name; }

 private:
  Decoder(void* iconvHandle, std::string codePage);
  // Decodes bytes none of which may be copied as they are.
  bool Convert(std::string_view bytes, std::string* out,
               std::size_t* badOffset);

  void* handle;
  std::string name;
  bool asciiAsIs;
};

}  // namespace tagstamp
