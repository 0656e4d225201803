#pragma once

#include <string>

namespace SupportBanner {

constexpr unsigned cWidth = 1025;
constexpr unsigned cHeight = 165;

// The banner of the support page as a complete data URI ("data:image/png;base64,..."): a
// 1025 by 165 pixel 8-bit RGBA PNG, a band in the page's heading colour under the white
// headline texts. Built once, at the first call.
const std::string& vorlixHeaderImage();

} // namespace SupportBanner
