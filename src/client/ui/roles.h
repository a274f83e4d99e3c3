// Where the menu system finds what it reads by meaning among the menu record's members: the table lives
// beside the menu records (assets/zone/menu_roles.h), so that the test kit's menus are written through it
// too; the menu code reads it under this name.
#pragma once

#include "assets/zone/menu_roles.h"

namespace ui {
namespace menu_roles = ::assets::zone::menu_roles;
}  // namespace ui
