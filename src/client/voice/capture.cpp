/*
 * Turns microphone samples into encoded voice blocks. capture_frame opens the stream when voice is
 * wanted, drains the whole blocks waiting in it, scales and measures them, encodes them while
 * talking, and closes the stream once it has gone unwanted long enough. What lasts between calls,
 * the encoder's running state included, lives in the caller's MicCapture. The other functions hand
 * over the status text, read the record level setting and average readings for a meter.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/capture/level.h"
#include "client/voice/voice.h"
#include "logging/log.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace voice {
namespace {

bool open_due(const MicCapture& capture, Clock now) {
  // The comparison is strict: a retry exactly kOpenRetry after the failure is still too early.
  return !capture.last_failed_open || now - *capture.last_failed_open > kOpenRetry;
}

void open_stream(MicCapture& capture, Clock now) {
  auto opened = capture.open ? capture.open() : util::fail("no microphone");
  if (!opened) {
    capture.last_failed_open = now;
    logging::warn(kTarget, "microphone cannot be opened", {{"error", opened.error().text()}});
    capture.status_text = "voice chat: " + opened.error().text();
    return;
  }
  capture.stream.reset();
  capture.stream = std::move(*opened);
  capture.last_failed_open.reset();
}

std::int16_t to_sample(float value, float scale) {
  const float scaled = std::clamp(value * scale, -32768.0f, 32767.0f);
  // A sample that is no number reads as silence rather than as whatever the conversion makes of it.
  return std::isnan(scaled) ? std::int16_t{0} : static_cast<std::int16_t>(scaled);
}

}  // namespace

std::vector<net::voice::VoiceBlock> capture_frame(MicCapture& capture, bool talking, bool open_wanted, float scaler,
                                                  float record_level, Clock now) {
  std::vector<net::voice::VoiceBlock> blocks;
  if (talking || open_wanted) {
    capture.last_wanted = now;
    if (!capture.stream && open_due(capture, now)) open_stream(capture, now);
  }
  if (!capture.stream) {
    capture.level = 0;
    return blocks;
  }

  // A level or scaler that is no number counts as the lowest setting.
  const float level = std::isnan(record_level) ? 0.0f : std::clamp(record_level, 0.0f, kFullRecordLevel);
  const float gain = std::isnan(scaler) ? 0.5f : std::clamp(scaler, 0.5f, 1.5f);
  const float scale = (level / kFullRecordLevel) * (gain * 32767.0f);
  std::array<float, net::voice::kBlockSamples> read{};
  net::voice::BlockSamples frame{};
  // Samples short of a whole block stay in the stream for a later call, and the level keeps its
  // last value.
  while (capture.stream->available() >= read.size() && capture.stream->read_exact(read)) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
      frame[i] = to_sample(read[i], scale);
      sum += std::abs(std::int32_t{frame[i]});
    }
    capture.level = static_cast<float>(sum) / static_cast<float>(frame.size());
    ++capture.frames_captured;
    // Blocks read without talking move the level but leave the encoder's state alone.
    if (talking) blocks.push_back(net::voice::encode_block(capture.encoder, frame));
  }
  capture.blocks_sent += blocks.size();

  // Closing comes after the read, so blocks already waiting are still handled and their level
  // stands until the next call.
  if (capture.last_wanted && now - *capture.last_wanted > kCloseAfter) capture.stream.reset();
  return blocks;
}

std::optional<std::string> take_status(MicCapture& capture) { return std::exchange(capture.status_text, std::nullopt); }

float record_level(std::optional<std::string_view> text) {
  if (!text) return kFullRecordLevel;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const util::Utf8Char c = util::decode_one(rest);
    if (!util::is_white_space(c.code)) break;
    rest.remove_prefix(c.length);
  }
  // The longest prefix that parses decides: "300abc" shrinks to "300". A prefix that parses to
  // infinity ends the search with 0, so "1e999" does not fall back to "1e99".
  for (std::size_t length = rest.size(); length > 0; --length) {
    if (const std::optional<float> value = util::parse_float(rest.substr(0, length))) {
      return std::isfinite(*value) ? *value : 0.0f;
    }
  }
  return 0.0f;
}

float level_meter(std::array<float, 6>& slots, std::uint64_t& counter, float reading) {
  return audio::capture::record_level_average(slots, counter, reading);
}

}  // namespace voice
