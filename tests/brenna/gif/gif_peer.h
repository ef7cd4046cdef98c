// Reading one of our GIF files with every peer at hand and comparing what
// each one sees with the pixels that went in.
#pragma once

#include "cli.h"
#include "gif_support.h"

namespace gif_test {

// Writes `gif` into `dir` and has it read by giftopnm, Pillow, gifbuild -d
// and giftext (each one that is installed; giftopnm must be). The image
// must be `page` widened with white to whole bytes. `quiet`: giftopnm has
// nothing to say on standard error.
void expect_peers_read(const kt_test::TempDir& dir, const Bytes& gif, const Bitmap& page, bool quiet = true);
// The same for a GIF file already on disk.
void expect_peers_read_file(const kt_test::TempDir& dir, const std::string& gif_file, const Bitmap& page,
                            bool quiet = true);

}  // namespace gif_test
