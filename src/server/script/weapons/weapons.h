// The weapon builtins: the player methods that arm players and read and set their ammunition, action
// slots and location selector, the item method that sets an item's ammunition, and the functions that
// answer questions about a weapon by name. They are thin layers over the player's inventory and the
// level's weapon table; the inventory rules are the shared simulation's. The registry names the handlers.
#pragma once

#include <cstdint>

#include "server/script/args.h"
#include "server/script/registry.h"

namespace server {
struct Server;
}

namespace server::script::weapons {

// The self check of the weapon methods, with the player methods' rules and texts.
Param<std::uint16_t> self_client(const Server& server, std::uint16_t self, std::uint8_t kind);
// Argument 0 as a weapon of the level's table; "none" and the empty name are 0, an unknown name fails with
// "unknown weapon '<name>'".
Param<std::uint16_t> param_weapon(const Server& server, const BuiltinCall& call);

// Weapon and inventory methods.
MethodHandlerType giveweapon;
MethodHandlerType takeweapon;
MethodHandlerType takeallweapons;
MethodHandlerType hasweapon;
MethodHandlerType getcurrentweapon;
MethodHandlerType getcurrentoffhand;
MethodHandlerType switchtoweapon;
MethodHandlerType switchtooffhand;
MethodHandlerType setweaponammoclip;
MethodHandlerType setweaponammostock;
MethodHandlerType getweaponammoclip;
MethodHandlerType getweaponammostock;
MethodHandlerType getammocount;
MethodHandlerType givestartammo;
MethodHandlerType givemaxammo;
MethodHandlerType getfractionstartammo;
MethodHandlerType getfractionmaxammo;
MethodHandlerType anyammoforweaponmodes;
MethodHandlerType getweaponslist;
MethodHandlerType getweaponslistprimaries;
MethodHandlerType setspawnweapon;
MethodHandlerType setoffhandsecondaryclass;
MethodHandlerType getoffhandsecondaryclass;
MethodHandlerType disableweapons;
MethodHandlerType enableweapons;
MethodHandlerType playerads;
MethodHandlerType setactionslot;
MethodHandlerType beginlocationselection;
MethodHandlerType endlocationselection;
MethodHandlerType setspreadoverride;  // also resetspreadoverride
MethodHandlerType getviewmodel;
MethodHandlerType setviewmodel;
MethodHandlerType itemweaponsetammo;

// Weapon information functions.
FunctionHandlerType weaponfiretime;
FunctionHandlerType weaponclass;
FunctionHandlerType weapontype;
FunctionHandlerType weaponclipsize;
FunctionHandlerType weaponstartammo;
FunctionHandlerType weaponmaxammo;
FunctionHandlerType weaponisboltaction;
FunctionHandlerType weaponissemiauto;
FunctionHandlerType isweaponcliponly;
FunctionHandlerType isweapondetonationtimed;
FunctionHandlerType weaponinventorytype;
FunctionHandlerType weaponaltweaponname;
FunctionHandlerType getweaponmodel;

}  // namespace server::script::weapons
