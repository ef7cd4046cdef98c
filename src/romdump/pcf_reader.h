// PCF, the binary form of X11 bitmap fonts, in every byte order, bit order,
// row padding and scan unit that bdftopcf writes.
#pragma once

#include "bitmap_font.h"

namespace romdump {

FontLoad parse_pcf(ByteView bytes);

}  // namespace romdump
