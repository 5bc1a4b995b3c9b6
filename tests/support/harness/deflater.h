// zlib streams made the way a game server makes them for MCCP v2: the text flushed in pieces,
// each piece readable as soon as it arrives, then optionally finished.
#pragma once

#include <string>
#include <zlib.h>

namespace vt {

// One compressed stream: text flushed in pieces, then optionally finished.
class deflater {
  public:
    deflater();
    ~deflater();
    deflater(const deflater &) = delete;
    deflater &operator=(const deflater &) = delete;
    std::string put(const std::string &text, int flush = Z_SYNC_FLUSH);
    std::string finish(const std::string &text) { return put(text, Z_FINISH); }

  private:
    z_stream z_{};
};

} // namespace vt
