#pragma once

namespace iplug::igraphics {

// Blurs an 8-bit alpha image in place with three box passes per direction, which together
// spread each pixel over about radius pixels on each side (close to a Gaussian).
void BlurAlpha(unsigned char* data, int width, int height, int stride, double radius);

} // namespace iplug::igraphics
