// A game server's side of MCCP v2.
#include "deflater.h"

namespace vt {

deflater::deflater() {
    deflateInit(&z_, Z_DEFAULT_COMPRESSION);
}

deflater::~deflater() {
    deflateEnd(&z_);
}

std::string deflater::put(const std::string &text, int flush) {
    std::string out;
    z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z_.avail_in = static_cast<uInt>(text.size());
    // A full buffer means that zlib may hold more output, so deflate is called again until it
    // leaves room. Stopping sooner could cut off the flushed piece and leave the client waiting.
    do {
        unsigned char buf[4096];
        z_.next_out = buf;
        z_.avail_out = sizeof buf;
        deflate(&z_, flush);
        out.append(reinterpret_cast<char *>(buf), sizeof buf - z_.avail_out);
    } while (z_.avail_out == 0);
    return out;
}

} // namespace vt
