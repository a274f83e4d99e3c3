/*
 * Has a speaker join the listen server and checks that the client draws and lists it as a talker
 * and obeys the cg_drawTalk filter. The entry function turns the voice cvars on, starts the
 * speaker through the given starter and hands it to talker_checks, which waits for its client slot
 * before looking at the HUD report. The result is held until the speaker is stopped and the filter
 * and cvars are reset. Drawing is judged by how the talker mark count moves between readings.
 */
#include "harness/stages/client_hud/client_hud_voice.h"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_hud.h"
#include "harness/stages/common/client_hud_helpers.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;

// Written as "1" before the speaker starts and as "0" once the check is over.
constexpr std::array<std::string_view, 3> kVoiceCvars = {"sv_voice", "voice_global", "voice_deadChat"};
constexpr auto kBodyWait = 60s;

// Owns the bot by value and fits it to the Speaker interface, so the checks never depend on
// VoiceBot itself.
class BotSpeaker final : public Speaker {
 public:
  explicit BotSpeaker(VoiceBot bot) : bot_(std::move(bot)) {}
  std::optional<std::uint32_t> client_slot() const override {
    // Read once, so the number tested is the number returned. The sentinel becomes nullopt, which
    // keeps wait_body polling.
    const std::uint32_t number = bot_.client_number();
    if (number == kNoClientNumber) return std::nullopt;
    return number;
  }
  void stop() override { bot_.stop(); }

 private:
  VoiceBot bot_;
};

util::Result<void> draw_talk(control::ControlSession& session, std::string_view filter) {
  auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", "cg_drawTalk"}, {"value", filter}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

util::Result<std::uint32_t> wait_body(control::ControlSession& session, const Speaker& speaker) {
  const platform::Clock& clock = *session.timing().clock;
  const auto began = clock.now();
  for (;;) {
    // The slot is tested before the deadline, so a body that arrives during the last pause is
    // still accepted.
    if (const auto slot = speaker.client_slot()) return *slot;
    if (clock.now() - began > kBodyWait) return util::fail("the speaker never got a body on the listen server");
    if (auto paused = control::wait_frames(session, 500ms); !paused) return std::unexpected(std::move(paused.error()));
  }
}

// Steps from the speaker's body to the showing filter.
util::Result<void> talker_checks(control::ControlSession& session, const Speaker& speaker,
                                 std::vector<std::string>& notes) {
  auto slot = wait_body(session, speaker);
  if (!slot) return std::unexpected(std::move(slot.error()));
  // The speaker's side is not known yet, so the filter must let both sides through for the first
  // mark to appear.
  if (auto all = draw_talk(session, "ALL"); !all) return all;
  if (auto drawn = control::expect_within(session, Json{{"hud.report.talker_marks", Json{{"ge", 1}}}}, 20s,
                                          "a talking player's ownerdraw (193) never drew");
      !drawn) {
    return std::unexpected(std::move(drawn.error()));
  }
  auto talkers = control::state_value(session, "hud.report.talkers");
  if (!talkers) return std::unexpected(std::move(talkers.error()));
  // Points into talkers, which therefore has to stay alive and unchanged while entry is in use. An
  // entry is an array of client slot, name and enemy flag, such as [3, "voicebot", true].
  const Json* entry = nullptr;
  if (talkers->is_array()) {
    for (const Json& candidate : *talkers) {
      if (candidate.is_array() && !candidate.empty() && whole_count(&candidate[0]) == *slot) {
        entry = &candidate;
        break;
      }
    }
  }
  if (entry == nullptr) {
    return util::fail(fmt::format("the talkers {} do not list the speaker, client {}",
                                  devctrl::protocol::to_text(*talkers), *slot));
  }
  // An entry without a name yields null, which fails the comparison below like a wrong name does.
  const Json name = entry->size() > 1 ? (*entry)[1] : Json();
  if (name != Json(kSpeakerName)) {
    return util::fail(
        fmt::format("the talker is named {} instead of {}", devctrl::protocol::to_text(name), kSpeakerName));
  }
  // A missing or non-boolean flag counts as friendly.
  const bool enemy = entry->size() > 2 && (*entry)[2].is_boolean() && (*entry)[2].get<bool>();
  notes.push_back(fmt::format("speaker client {}, enemy {}", *slot, enemy));
  // The hiding filter names the side the speaker is not on: for an enemy, FRIENDLY must hide it
  // and ENEMY must show it.
  const std::string_view hiding = enemy ? "FRIENDLY" : "ENEMY";
  const std::string_view showing = enemy ? "ENEMY" : "FRIENDLY";

  if (auto hidden = draw_talk(session, hiding); !hidden) return hidden;
  // Gives the new filter time to take effect before the first count, so that marks drawn just
  // before the change do not fall between the two readings.
  if (auto paused = control::wait_frames(session, 500ms); !paused) return paused;
  auto before = talker_marks(session);
  if (!before) return std::unexpected(std::move(before.error()));
  if (auto paused = control::wait_frames(session, 2s); !paused) return paused;
  auto after = talker_marks(session);
  if (!after) return std::unexpected(std::move(after.error()));
  auto still = control::state_value(session, "hud.report.talkers");
  if (!still) return std::unexpected(std::move(still.error()));
  // An unchanged count proves something only while a voice is still heard; without this test a
  // speaker gone silent would pass as hidden.
  if (!still->is_array() || still->empty()) return util::fail("the speaker stopped being heard while cg_drawTalk hid it");
  // Over the 2 s between the readings the count must not move: 40 then 40 passes, 40 then 41
  // fails.
  if (*after != *before) {
    return util::fail(fmt::format("cg_drawTalk {} still drew the {} talker ({} -> {} icons)", hiding,
                                  enemy ? "enemy" : "friendly", *before, *after));
  }
  if (auto shown = draw_talk(session, showing); !shown) return shown;
  // The limit is the count just read, not 1, since marks from the first step would already satisfy
  // that. After a reading of 40, at least 41 is needed.
  auto drawn = control::expect_within(session, Json{{"hud.report.talker_marks", Json{{"gt", *after}}}}, 10s,
                                      fmt::format("cg_drawTalk {} did not draw the talker", showing));
  if (!drawn) return std::unexpected(std::move(drawn.error()));
  return {};
}

}  // namespace

// The lambda captures nothing, so the starter can be kept and called at any time. The bot is moved
// into a BotSpeaker that the caller then owns; a failed start passes its text on.
SpeakerStart voice_bot_speaker() {
  return [](const net::Address& server,
            const std::filesystem::path& install) -> std::expected<std::unique_ptr<Speaker>, std::string> {
    auto bot = voice_bot(server, install);
    if (!bot) return std::unexpected(std::move(bot.error()));
    return std::make_unique<BotSpeaker>(std::move(*bot));
  };
}

util::Result<void> received_voice_talker_ownerdraws(control::ControlSession& session,
                                                    const std::filesystem::path& install,
                                                    std::vector<std::string>& notes, const SpeakerStart& start) {
  for (const std::string_view cvar : kVoiceCvars) {
    if (auto on = server_cvar(session, cvar, "1"); !on) return on;
  }
  auto net = control::request(session, Json{{"cmd", "server"}, {"op", "state"}, {"what", "net"}});
  if (!net) return std::unexpected(std::move(net.error()));
  const auto addr = net->find("addr");
  // A missing address, one that is not a string and one that does not parse all end as nullopt and
  // share the error below.
  const std::optional<net::Address> listen =
      addr != net->end() && addr->is_string() ? net::parse_address(addr->get<std::string>()) : std::nullopt;
  if (!listen) return util::fail("the listen server did not say its address");
  // Only the port comes from the reported address; the speaker connects over loopback, so it must
  // run on the same machine as the server.
  auto speaker = start(net::Address::v4({127, 0, 0, 1}, listen->port), install);
  if (!speaker) return util::fail(std::move(speaker.error()));

  // Held rather than returned, so that a failed check still stops the speaker and resets the
  // filter and cvars first.
  util::Result<void> checked = talker_checks(session, **speaker, notes);
  (*speaker)->stop();
  // The checks can end with either one-sided filter set, so the talk filter goes to ALL whatever
  // their outcome.
  if (auto all = draw_talk(session, "ALL"); !all) return all;
  for (const std::string_view cvar : kVoiceCvars) {
    if (auto off = server_cvar(session, cvar, "0"); !off) return off;
  }
  return checked;
}

}  // namespace harness::client_hud
