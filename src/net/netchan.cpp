/*
 * Numbers outgoing messages and cuts long ones into fragments; on the way in, filters datagrams by
 * number and puts fragments back together. transmit sends through send_one, which adds to the
 * channel's and the caller's totals. receive tests the header, the order and the size of the jump
 * before it touches the collection, and returns a Delivery without moving in_seq. accept moves it,
 * and process does both at once. All state between calls is in the caller's Netchan, apart from
 * the sites that limit repeated warnings.
 */
#include "net/netchan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "logging/log.h"
#include "util/bytes.h"

namespace net {
namespace {

constexpr std::string_view kTarget = "net::netchan";
// Anything up to half the circle ahead is newer; only the rest is stale or a duplicate.
constexpr std::uint32_t kHalfCircle = 0x3FFF'FFFFu;
// Rounded up: (65,536 + 1,199) / 1,200 gives 55 fragments.
constexpr std::size_t kMaxFragments = (kMaxMessageBytes + kFragmentBytes - 1) / kFragmentBytes;
static_assert(kMaxFragments <= 64, "one mask bit per fragment");

// How far `to` is ahead of `from` on the 31-bit sequence circle.
constexpr std::uint32_t ahead(std::uint32_t to, std::uint32_t from) { return (to - from) & kSequenceMask; }
// The masked subtraction takes care of the wrap: from 0x7FFFFFFF to 0 the distance is 1, so 0 is
// newer. A distance of 0 is a duplicate.
constexpr bool is_newer(std::uint32_t to, std::uint32_t from) {
  const std::uint32_t diff = ahead(to, from);
  return diff >= 1 && diff <= kHalfCircle;
}

// The narrowing loses nothing for transmit: its offsets are multiples of 1,200 no larger than
// 64,800.
void put_u16(std::uint8_t* at, std::size_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  std::memcpy(at, &v, 2);
}
void put_u32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

void send_one(const SendTarget& target, Netchan& chan, std::span<const std::uint8_t> datagram) {
  target.transport.send(target.to, datagram);
  chan.bytes_sent += datagram.size();
  chan.datagrams_sent += 1;
  target.bytes += datagram.size();
  target.datagrams += 1;
}

// Whether a newer datagram `diff` ahead may go on: near ones at once, far ones once confirmed.
bool jump_allowed(Netchan& chan, std::uint32_t seq, std::uint32_t diff) {
  if (diff <= kDirectAhead) return true;
  // Returns before held_jump is set, so a number this far ahead can never be confirmed by its
  // successor.
  if (diff > kMaxAhead) {
    chan.refused_jumps += 1;
    static logging::dedup::DedupSite site;
    logging::warn(site, "far-ahead", kTarget, "netchan datagram further ahead than a peer can be dropped",
                  {{"seq", seq}, {"in_seq", chan.in_seq}});
    return false;
  }
  // With 200 held, 201 to 216 confirm the jump, while 200 again does not. The held number stays
  // until accept, because the other fragments of a confirming message must pass the same test.
  if (chan.held_jump) {
    const std::uint32_t after = ahead(seq, *chan.held_jump);
    if (after >= 1 && after <= kDirectAhead) return true;
  }
  chan.held_jump = seq;
  chan.refused_jumps += 1;
  static logging::dedup::DedupSite site;
  logging::warn(site, "jump-held", kTarget, "netchan datagram far ahead dropped until the next confirms the jump",
                {{"seq", seq}, {"in_seq", chan.in_seq}});
  return false;
}

}  // namespace

bool netchan::transmit(Netchan& chan, std::span<const std::uint8_t> message, const SendTarget& target) {
  std::optional<logging::Span> span;
  if (logging::enabled(logging::Level::Debug, kTarget)) {
    span.emplace("transmit", logging::Fields{{"out_seq", chan.out_seq}, {"len", message.size()}});
  }
  const std::size_t n = message.size();
  // Tested before a number is taken, so a refused message leaves no gap for the receiver to count
  // as loss.
  if (n > kMaxMessageBytes) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "too-long", kTarget, "netchan message too long to send dropped",
                  {{"len", n}, {"max", kMaxMessageBytes}});
    return false;
  }
  const std::uint32_t seq = (chan.out_seq + 1) & kSequenceMask;
  chan.out_seq = seq;

  // One datagram buffer on the stack, reused for every fragment.
  std::array<std::uint8_t, kFragmentBytes + kFragmentHeaderBytes> datagram;
  // Strictly less: a message of exactly 1,200 bytes goes out as fragments, since the receiver
  // knows the end of a run by a fragment shorter than 1,200.
  if (n < kFragmentBytes) {
    put_u32(datagram.data(), seq);
    std::copy_n(message.data(), n, datagram.data() + kNetchanHeaderBytes);
    send_one(target, chan, std::span(datagram).first(n + kNetchanHeaderBytes));
    return true;
  }
  // Written once for the whole run: the loop changes only the bytes after the number.
  put_u32(datagram.data(), seq | kFragmentBit);
  std::size_t offset = 0;
  std::size_t last = 0;
  do {
    last = std::min(n - offset, kFragmentBytes);
    put_u16(datagram.data() + 4, offset);
    put_u16(datagram.data() + 6, last);
    std::copy_n(message.data() + offset, last, datagram.data() + kFragmentHeaderBytes);
    send_one(target, chan, std::span(datagram).first(last + kFragmentHeaderBytes));
    // 2,500 bytes go as 1,200, 1,200 and 100, and the short one ends the loop. 2,400 bytes end it
    // with offset equal to n and a full last fragment, which calls for the empty one below.
    offset += last;
  } while (last == kFragmentBytes && offset < n);
  // A message that fills its last fragment is ended by an empty one.
  if (last == kFragmentBytes) {
    put_u16(datagram.data() + 4, n);
    put_u16(datagram.data() + 6, 0);
    send_one(target, chan, std::span(datagram).first(kFragmentHeaderBytes));
  }
  return true;
}

void netchan::accept(Netchan& chan, const Delivery& delivery) {
  // receive returns only a diff of 1 or more, so this cannot wrap: 4 ahead means 3 skipped.
  chan.dropped = delivery.diff - 1;
  chan.in_seq = delivery.seq;
  chan.held_jump.reset();
}

bool netchan::process(Netchan& chan, std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& out) {
  const auto delivery = receive(chan, datagram, out);
  if (!delivery) return false;
  accept(chan, *delivery);
  return true;
}

std::optional<Delivery> netchan::receive(Netchan& chan, std::span<const std::uint8_t> datagram,
                                         std::vector<std::uint8_t>& out) {
  std::optional<logging::Span> span;
  if (logging::enabled(logging::Level::Debug, kTarget)) {
    span.emplace("process", logging::Fields{{"in_seq", chan.in_seq}, {"len", datagram.size()}});
  }
  const std::size_t d = datagram.size();
  if (d < kNetchanHeaderBytes) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "short", kTarget, "netchan datagram shorter than its header dropped", {{"len", d}});
    return std::nullopt;
  }
  chan.bytes_received += d;
  chan.datagrams_received += 1;

  const auto header = util::load_le<std::uint32_t>(datagram.data());
  const std::uint32_t seq = header & kSequenceMask;
  const std::uint32_t diff = ahead(seq, chan.in_seq);
  if (!is_newer(seq, chan.in_seq)) {
    logging::debug(kTarget, "stale or duplicate datagram dropped", {{"seq", seq}, {"in_seq", chan.in_seq}});
    return std::nullopt;
  }
  if (!jump_allowed(chan, seq, diff)) return std::nullopt;
  const bool is_fragment = (header & kFragmentBit) != 0;
  // Any fragment of the collected message resets the count, even one refused further down. The
  // second foreign datagram in a row reaches the patience of 2 and is itself no longer kept out.
  if (chan.frag_mask != 0) {
    chan.collection_idle = is_fragment && seq == chan.collecting ? 0 : std::min(chan.collection_idle + 1, kCollectionPatience);
  }
  if (!is_fragment) {
    out.assign(datagram.begin() + kNetchanHeaderBytes, datagram.end());
    return Delivery{seq, diff};
  }

  if (d < kFragmentHeaderBytes) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "frag-short", kTarget, "truncated netchan fragment header dropped", {{"len", d}});
    return std::nullopt;
  }
  const std::size_t start = util::load_le<std::uint16_t>(datagram.data() + 4);
  const std::size_t len = util::load_le<std::uint16_t>(datagram.data() + 6);
  // The datagram holds at least the fragment header here, so the subtraction cannot wrap. Bytes
  // beyond len are ignored.
  if (len > kFragmentBytes || len > d - kFragmentHeaderBytes) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "frag-len", kTarget, "netchan fragment with a bad length dropped",
                  {{"len", len}, {"have", d - kFragmentHeaderBytes}});
    return std::nullopt;
  }
  // A collection that nothing has added to while other datagrams came has lost its run (a damaged header
  // began it, or its peer moved on) and no longer keeps older messages out.
  if (chan.frag_mask != 0 && chan.collection_idle < kCollectionPatience && is_newer(chan.collecting, seq)) {
    logging::debug(kTarget, "stale netchan fragment dropped", {{"seq", seq}, {"collecting", chan.collecting}});
    return std::nullopt;
  }
  // Multiples of 1,200 give each fragment its own mask bit, and the bound on the end keeps the
  // buffer within kMaxMessageBytes.
  if (start % kFragmentBytes != 0 || start + len > kMaxMessageBytes) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "frag-bounds", kTarget, "netchan fragment out of bounds dropped",
                  {{"start", start}, {"len", len}});
    return std::nullopt;
  }
  if (seq != chan.collecting) {
    chan.collecting = seq;
    chan.frag_total.reset();
    chan.frag_buf.clear();
    chan.frag_mask = 0;
    chan.collection_idle = 0;
  }
  // Fragments may come last first, so the buffer grows to the highest end seen. Gaps hold zeros
  // until filled, and the mask keeps them from being handed up.
  if (chan.frag_buf.size() < start + len) {
    // Room for the largest message at once: growing step by step would copy the fragments already in.
    if (chan.frag_buf.capacity() < start + len) chan.frag_buf.reserve(kMaxMessageBytes);
    chan.frag_buf.resize(start + len);
  }
  std::copy_n(datagram.data() + kFragmentHeaderBytes, len, chan.frag_buf.data() + start);
  chan.frag_mask |= std::uint64_t{1} << (start / kFragmentBytes);
  // A fragment below full size ends the message, an empty one too: start 2,400 with len 0 makes
  // the total 2,400.
  if (len < kFragmentBytes) {
    chan.frag_total = start + len;
  } else if (!chan.frag_total) {
    return std::nullopt;
  }

  // For a total of 2,500 the last bit is 2 and needed is (2 << 2) - 1 = 7, bits 0 to 2. A total of
  // 2,400 needs the same three, the third from the empty fragment.
  const std::size_t last_bit = *chan.frag_total / kFragmentBytes;
  const std::uint64_t needed = last_bit >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last_bit) - 1;
  if ((chan.frag_mask & needed) != needed) return std::nullopt;

  chan.frag_buf.resize(*chan.frag_total);
  // A zero mask means that nothing is being collected. If the reader refuses this message, a
  // repeat under the same number is collected afresh.
  chan.frag_mask = 0;
  chan.frag_total.reset();
  // The reassembly buffer becomes the caller's message and the caller's old buffer is kept for the next
  // reassembly: the message bytes are copied once, from the fragments.
  out.swap(chan.frag_buf);
  chan.frag_buf.clear();
  return Delivery{seq, diff};
}

}  // namespace net
