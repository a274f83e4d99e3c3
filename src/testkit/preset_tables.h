// Hardware-preset tables in the layout of an install's "configure_mp.csv", for the tests of the preset choice
// and of the recommended-settings menu action. The adapter block has a row for the software rasterizer the
// GPU tests run on ("llvmpipe (LLVM …)") and a catch-all last row.
#pragma once

#include <string_view>

namespace testkit {

// Four processor classes (2.0/1024, 3.0/2048, 5.355/512, 6.0/4096) with two settings each, and three
// adapter rows.
inline constexpr std::string_view kPresetTable =
    "# recommended settings\r\n"
    "cpu ghz,sys mb,r_texFilterAnisoMax,sm_enable\r\n"
    "2.0,1024,1,0\r\n"
    "3.0,2048,2,0\r\n"
    "5.355,512,4,1\r\n"
    "6.0,4096,8,1\r\n"
    "\r\n"
    "gpu,r_picmip,r_glow\r\n"
    "geforce 8800,0,1\r\n"
    "llvmpipe,2,0\r\n"
    "*,3,0\r\n";

// The adapter name lavapipe reports.
inline constexpr std::string_view kLavapipeAdapter = "llvmpipe (LLVM 15.0.6, 256 bits)";

}  // namespace testkit
