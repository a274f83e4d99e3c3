/*
 * Numbers the queued texts by position, so the first is always acked + 1 and no number is stored
 * beside a text. The writer sends the first number and a count, and the reader works out the rest.
 * An acknowledgement erases from the front and moves acked by the same amount, so the texts left
 * keep their numbers.
 */
#include "net/reliable.h"

#include "util/utf8.h"

namespace net {

bool session::queue_reliable(ReliableQueue& queue, std::string_view text) {
  if (queue.texts.size() >= kMaxQueuedCommands) return false;
  queue.texts.emplace_back(util::utf8_prefix(text, kMaxCommandBytes));
  return true;
}

void session::write_reliable_commands(const ReliableQueue& queue, BitWriter& writer, std::size_t budget) {
  std::size_t count = 0;
  std::size_t sum = 0;
  for (const std::string& text : queue.texts) {
    // Each text counts three bytes more than its size: three texts of 200 against 500 give 203,
    // 406 and 609, so two go.
    sum += text.size() + 3;
    if (sum > budget && count > 0) break;
    ++count;
    if (sum > budget) break;
  }
  bits::write_bits(writer, queue.acked + 1, 32);
  bits::write_varint(writer, static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) bits::write_bytes(writer, queue.texts[i]);
}

bool session::read_reliable_commands(std::uint32_t& last_received, BitReader& reader,
                                     std::vector<std::string>& out) {
  const auto first = bits::read_bits(reader, 32);
  if (!first) return false;
  const auto count = bits::read_varint(reader);
  if (!count || *count > kMaxQueuedCommands) return false;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto text = bits::read_bytes(reader);
    if (!text) return false;
    const std::uint32_t number = static_cast<std::uint32_t>(*first) + i;
    if (number == last_received + 1) {
      last_received = number;
      out.push_back(std::move(*text));
    }
  }
  return true;
}

void session::acknowledge(ReliableQueue& queue, std::uint32_t ack) {
  // Unsigned subtraction survives the wrap: from 0xFFFFFFFE to 0 is 2. An older number gives a
  // huge value and is ignored.
  const std::uint32_t covered = ack - queue.acked;
  if (covered == 0 || covered > queue.texts.size()) return;
  queue.texts.erase(queue.texts.begin(), queue.texts.begin() + covered);
  queue.acked = ack;
}

bool session::acknowledges_unsent(const ReliableQueue& queue, std::uint32_t ack) {
  // Signed, an older number is negative: 6 after 7 gives -1.
  const auto covered = static_cast<std::int32_t>(ack - queue.acked);
  return covered > 0 && static_cast<std::size_t>(covered) > queue.texts.size();
}

}  // namespace net
