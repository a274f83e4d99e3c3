// The UI zones of a synthetic install, for the UI's tests: the test kit's builder under the names these
// tests use.
//
//   auto install = testkit::standard_install();
//   ui::testing::add_ui_assets(install);
#pragma once

#include "testkit/install/ui_menus.h"

namespace ui::testing {

using testkit::add_ui_assets;
using testkit::font;
using testkit::kFontNames;
using testkit::list_of;
using testkit::menu_list;
using testkit::named_menu;

}  // namespace ui::testing
