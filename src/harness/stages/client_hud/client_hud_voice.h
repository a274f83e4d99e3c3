// The received-voice check of the client-HUD stage: a scripted speaker joins the controlled client's
// listen server and talks, and the client must draw the talking-player ownerdraw for it, list it under
// its name and side, and honour the talk filter cg_drawTalk for friendly and enemy talkers. The speaker
// comes from a starter so that the check can run against a fake one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/control/session.h"
#include "net/address.h"

namespace harness::client_hud {

inline constexpr std::string_view kSpeakerName = "voicebot";

// A talking player started for the check: its client slot once it has a body, and its end.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual std::optional<std::uint32_t> client_slot() const = 0;
  virtual void stop() = 0;
};
using SpeakerStart = std::function<std::expected<std::unique_ptr<Speaker>, std::string>(
    const net::Address& server, const std::filesystem::path& install)>;

// The stage's speaker: client_hud::voice_bot.
SpeakerStart voice_bot_speaker();

// The voice cvars of the listen server on, the speaker talking, its ownerdraw and talker entry seen, the
// hiding filter hiding it and the showing filter showing it; the filter and the cvars put back.
util::Result<void> received_voice_talker_ownerdraws(control::ControlSession& session,
                                                    const std::filesystem::path& install,
                                                    std::vector<std::string>& notes, const SpeakerStart& start);

}  // namespace harness::client_hud
