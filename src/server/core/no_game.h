// Game rules that do nothing: every step of the frame returns at once, no entity has a world and no slot is
// ever free. The play loop's rules derive from it, and so do stand-ins (a benchmark's idle game that
// measures the core's own work), each overriding the steps it cares about.
#pragma once

#include "server/core/seams.h"

namespace server {

class NoGameRules : public GameSeam {
 public:
  bool has_world() const override { return false; }
  void link(std::uint16_t, const LinkRecord&) override {}
  void unlink(std::uint16_t) override {}
  void unlink_with_children(std::uint16_t) override {}
  void release_turret_user(std::uint16_t) override {}
  void free_script_object(std::uint16_t) override {}
  std::optional<InlineModel> inline_model(std::uint16_t) const override { return std::nullopt; }
  void setup_item(std::uint16_t) override {}

  void publish_info_cvars(Server&, bool) override {}
  void age_debug_draw(Server&) override {}
  void publish_debug_draw(Server&) override {}
  void check_votes(Server&, std::vector<std::string>&) override {}
  UserCmd bot_think(Server&, BotState&, std::uint16_t, std::int32_t level_time) override {
    UserCmd command;
    command.time = level_time;
    return command;
  }
  void client_think(Server&, std::uint16_t, const UserCmd&) override {}
  void run_pending_calls(Server&) override {}
  void run_touch_triggers(Server&, std::uint16_t) override {}
  bool run_queued_touches(Server&, std::vector<TouchPair>&) override { return false; }
  void run_current_threads(Server&, std::vector<gsc::ScriptError>&) override {}
  std::optional<AnimEvent> advance_anim_tree(Server&, std::uint16_t, double) override { return std::nullopt; }
  void notify_entity(Server&, std::uint16_t, std::string_view, std::string_view) override {}
  void run_vm_frame(Server&, std::vector<gsc::ScriptError>&) override {}
  void clear_loop_allowance(Server&) override {}
  void run_entity(Server&, std::uint16_t) override {}
  void end_client_frame(Server&, std::uint16_t) override {}
  void record_lag_compensation(Server&) override {}
  void finish_disconnects(Server&) override {}
};

}  // namespace server
