/*
 * Finds a word's owner by scanning constant tables and turning the first match into a
 * `CommandOwner`. `route_command` first separates signed words, which are checked against the
 * buttons alone, then tries the owned commands and last the stock ones through
 * `stock_command_kind`. `defers_to_app` reduces that result to a yes or no. The accessors hand out
 * views of the same tables, so code that lists the words sees what the lookup sees. The lookups
 * never warn; a caller that wants a warning calls a report function, and each of those keeps its
 * own deduplication state between calls.
 */
#include "client/console/route.h"

#include <algorithm>

#include "logging/dedup.h"
#include "logging/log.h"
#include "util/ascii.h"

namespace console {
namespace {

constexpr std::string_view kTarget = "orvik::console";

using enum OwnerKind;

// Rows are grouped by owner, in the order of `OwnerKind`. A name may appear once only, ignoring
// case and counting the stock table too, because the lookup stops at its first match and a second
// row would never be reached. The route tests pin the total and the count per owner, so a row
// added or moved changes those numbers as well.
constexpr ConsoleCommand kCommands[] = {
    {"bind", Input}, {"bindlist", Input}, {"unbind", Input}, {"unbindall", Input}, {"set", Input},
    {"seta", Input}, {"sets", Input}, {"setu", Input}, {"toggle", Input}, {"togglep", Input}, {"reset", Input},
    {"dvarlist", Input}, {"dvardump", Input}, {"cmdlist", Input}, {"exec", Input}, {"vstr", Input},
    {"wait", Input}, {"con_channellist", Input}, {"con_showchannel", Input}, {"con_hidechannel", Input},
    {"con_visiblechannellist", Input}, {"dvar_bool", Input}, {"dvar_int", Input}, {"dvar_float", Input},
    {"setenv", Input}, {"in_restart", Input}, {"gocrouch", Input}, {"goprone", Input},
    {"togglecrouch", Input}, {"toggleprone", Input}, {"lowerstance", Input}, {"raisestance", Input},
    {"toggleads", Input}, {"leaveads", Input},

    {"cinematic", Shell}, {"unskippablecinematic", Shell}, {"logo", Shell}, {"clear", Shell},
    {"closemenu", Shell}, {"openmenu", Shell}, {"openScriptMenu", Shell}, {"connect", Shell},
    {"reconnect", Shell}, {"disconnect", Shell}, {"demo", Shell}, {"playdemo", Shell}, {"map", Shell},
    {"devmap", Shell}, {"vid_restart", Shell}, {"r_applyPicmip", Shell}, {"snd_restart", Shell},
    {"writeconfig", Shell}, {"setfromdvar", Shell}, {"setdvartotime", Shell}, {"setfromlocString", Shell},
    {"selectStringTableEntryInDvar", Shell}, {"statSet", Shell}, {"statGetInDvar", Shell},
    {"statsetusingtable", Shell}, {"statclearbitmask", Shell}, {"statclearperknew", Shell},
    {"setprofile", Shell}, {"updatedvarsfromprofile", Shell}, {"startSingleplayer", Shell},
    {"writedefaults", Shell}, {"dir", Shell}, {"fdir", Shell}, {"path", Shell}, {"fullpath", Shell},
    {"fs_openedList", Shell}, {"localservers", Shell}, {"globalservers", Shell}, {"ping", Shell},
    {"serverstatus", Shell}, {"readStats", Shell}, {"uploadStats", Shell}, {"resetStats", Shell},

    {"rcon", App}, {"record", App}, {"stoprecord", App}, {"cmd", App}, {"centerview", App},
    {"mp_QuickMessage", App}, {"viewpos", App}, {"bots", App}, {"name", App}, {"clientinfo", App},
    {"configstrings", App}, {"showip", App}, {"meminfo", App}, {"VoiceChat", App}, {"VoiceTeamChat", App},
    {"snd_playLocal", App}, {"snd_setEq", App}, {"snd_setEqFreq", App}, {"snd_setEqGain", App},
    {"snd_setEqQ", App}, {"snd_setEqType", App}, {"snd_deactivateEq", App}, {"imagelist", App},
    {"reloadmaterialtextures", App}, {"r_loadsun", App}, {"r_savesun", App},

    {"quit", Frame}, {"toggleMenu", Frame}, {"chatmodepublic", Frame}, {"chatmodeteam", Frame},
    {"toggleconsole", Frame}, {"togglefullscreen", Frame}, {"screenshot", Frame}, {"screenshotJpeg", Frame},
    {"weapnext", Frame}, {"weapprev", Frame}, {"actionslot", Frame}, {"drawvehicles", Frame},
    {"drawprops", Frame}, {"drawscriptmodels", Frame}, {"phys_stop", Frame}, {"phys_go", Frame},

    {"say", Server}, {"say_team", Server}, {"callvote", Server}, {"vote", Server}, {"kill", Server},
    {"follownext", Server}, {"followprev", Server}, {"where", Server},

    {"mr", Cheat}, {"give", Cheat}, {"take", Cheat}, {"god", Cheat}, {"demigod", Cheat}, {"notarget", Cheat},
    {"noclip", Cheat}, {"ufo", Cheat}, {"levelshot", Cheat}, {"setviewpos", Cheat}, {"jumptonode", Cheat},
    {"stats", Cheat}, {"team", Cheat}, {"follow", Cheat}, {"printentities", Cheat}, {"muteplayer", Cheat},
    {"unmuteplayer", Cheat}, {"VisionSetNaked", Cheat}, {"VisionSetNight", Cheat},
};

// Names are stored without their sign; `route_command` strips the sign before comparing, and the
// button completion puts it back. That completion walks the table by index, so the order here is
// the order of its candidates. `actionslot` is also a plain command: bare it belongs to Frame,
// with a sign to Input.
constexpr std::string_view kButtons[] = {
    "actionslot", "activate",   "attack",       "back",      "breath_sprint", "forward",   "frag",
    "gostand",    "holdbreath", "leanleft",     "leanright", "left",          "lookdown",  "lookup",
    "melee",      "melee_breath", "mlook",      "movedown",  "moveleft",      "moveright", "moveup",
    "prone",      "reload",     "right",        "scores",    "smoke",         "speed",     "speed_throw",
    "sprint",     "stance",     "strafe",       "talk",      "throw",         "toggleads_throw", "usereload",
};

// The number beside each name is returned by the lookup and logged by `report_stock_command`;
// several names may share one.
constexpr StockCommand kStock[] = {
    {"cubemapShot", 527}, {"r_smc_flush", 527}, {"r_smc_stats", 527}, {"updatehunkusage", 528},
    {"ragdoll_baselerp_bone", 529}, {"ragdoll_bone", 529}, {"ragdoll_clear", 529}, {"ragdoll_joint", 529},
    {"ragdoll_limit", 529}, {"ragdoll_pin_bone", 529}, {"ragdoll_selfpair", 529}, {"touchFile", 530},
    {"fs_referencedList", 530}, {"net_dumpprofile", 531}, {"net_restart", 531},
    {"snd_refreshSpeakerMaps", 532}, {"snd_list", 532}, {"snd_refreshVolumeModGroups", 532},
    {"snd_setEnvironmentEffects", 532}, {"snd_deactivateEnvironmentEffects", 532},
    {"localizeSoundAliasFiles", 532}, {"cg_shellshock", 533}, {"cg_shellshock_load", 533},
    {"cg_shellshock_save", 533}, {"timedemo", 534},
};

}  // namespace

// The spans view constant arrays with static storage, so callers may keep them, and the names in
// them, for the whole run.
std::span<const ConsoleCommand> console_commands() { return kCommands; }
std::span<const StockCommand> stock_commands() { return kStock; }
std::span<const std::string_view> button_commands() { return kButtons; }

// The result is the row's `issue` number, not an `OwnerKind`: `CUBEMAPSHOT` gives 527. None means
// that the word is not a stock command, though it may still be in another table.
std::optional<std::uint32_t> stock_command_kind(std::string_view word) {
  for (const StockCommand& row : kStock) {
    if (util::iequals(row.name, word)) return row.issue;
  }
  return std::nullopt;
}

std::optional<CommandOwner> route_command(std::string_view word) {
  // The sign decides which table counts. `-Attack` leaves `Attack`, which matches the button
  // `attack` and gives Input. A lone `+` leaves an empty rest, which equals no button name.
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    const std::string_view rest = word.substr(1);
    const auto buttons = button_commands();
    if (std::ranges::any_of(buttons, [&](std::string_view name) { return util::iequals(name, rest); })) {
      return CommandOwner{Input};
    }
    // Returning here keeps signed words away from the other tables, so `+set` has no owner
    // although `set` has one.
    return std::nullopt;
  }
  for (const ConsoleCommand& row : kCommands) {
    // `issue` keeps its default of 0 for these owners, which matters where whole `CommandOwner`
    // values are compared.
    if (util::iequals(row.name, word)) return CommandOwner{row.owner};
  }
  if (const auto issue = stock_command_kind(word)) return CommandOwner{Stock, *issue};
  return std::nullopt;
}

bool defers_to_app(std::string_view word) {
  // This test must come before the kind check: the table gives `toggleMenu` to Frame, which the
  // check below would answer with false.
  if (util::iequals(word, "togglemenu")) return true;
  const auto owner = route_command(word);
  return owner && (owner->kind == App || owner->kind == Server || owner->kind == Cheat);
}

void report_unknown_command(std::string_view word) {
  // The static site outlives the call, which lets repeats be recognised. The key is the word as
  // typed, so `frobnicate` and `Frobnicate` count separately even though routing ignores case.
  static logging::dedup::DedupSite site;
  logging::warn(site, word, kTarget, "unknown command", {{"command", std::string(word)}});
}

void report_stock_command(std::string_view word, std::uint32_t issue) {
  // A site apart from the one for unknown words, so the two warnings do not share their counts.
  static logging::dedup::DedupSite site;
  logging::warn(site, word, kTarget, "stock command not implemented",
                {{"command", std::string(word)}, {"issue", issue}});
}

}  // namespace console
