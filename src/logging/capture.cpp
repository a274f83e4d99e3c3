/*
 * Copies the events one thread logs into a buffer, masking message and field values before they
 * are stored. A CaptureScope installs its Recorder as the thread's destination; each event then
 * passes through on_event into the buffer that scope and recorder share, and finish() hands the
 * list out. The previous destination is put back once, by finish() or else by the destructor, so
 * nested scopes must end in reverse order.
 */
#include "logging/capture.h"

#include "logging/consumer.h"
#include "logging/detail/internal.h"
#include "logging/redact.h"

namespace logging {
namespace {

std::string masked(std::string text) {
  const Redacted r = redact(text);
  return r.is_masked() ? std::string(r.text()) : std::move(text);
}

// A field is masked as the written line would mask it, and a value under a secret-bearing name entirely:
// in a line only its first word would be, but a capture keeps values apart from their names.
std::string masked_value(std::string_view name, std::string value) {
  if (has_secret_key(name)) return value.empty() ? value : std::string(kMask);
  std::string joined = std::string(name) + "=" + value;
  const Redacted r = redact(joined);
  if (!r.is_masked()) return value;
  const std::string_view text = r.text();
  // For the field line with the value "rcon hunter2 status" the masked text is "line=rcon ***
  // status", and the 5 characters "line=" are cut off again. If masking changed the name or the
  // equals sign, the value can't be told apart and is masked whole.
  if (text.size() > name.size() && text.starts_with(joined.substr(0, name.size() + 1))) {
    return std::string(text.substr(name.size() + 1));
  }
  return std::string(kMask);
}

}  // namespace

struct CaptureScope::Recorder final : Consumer {
  explicit Recorder(std::shared_ptr<CaptureBuffer> buffer) : buffer(std::move(buffer)) {}

  void on_event(const Event& event) override {
    CapturedEvent captured{event.level(), std::string(event.target()), masked(std::string(event.message())), {}};
    captured.fields.reserve(event.fields().size());
    for (const Field& field : event.fields()) {
      std::string value;
      append_plain(value, field.value);
      captured.fields.emplace_back(std::string(field.name), masked_value(field.name, std::move(value)));
    }
    const std::lock_guard guard(buffer->lock);
    buffer->events.push_back(std::move(captured));
  }

  std::shared_ptr<CaptureBuffer> buffer;
};

std::optional<std::string_view> CapturedEvent::field(std::string_view name) const {
  for (const auto& [field_name, value] : fields) {
    if (field_name == name) return value;
  }
  return std::nullopt;
}

std::vector<CapturedEvent> take_captured(CaptureBuffer& buffer) {
  const std::lock_guard guard(buffer.lock);
  return std::exchange(buffer.events, {});
}

// Members are built in declaration order, so the recorder exists before the thread is pointed at
// it.
CaptureScope::CaptureScope()
    : buffer_(std::make_shared<CaptureBuffer>()),
      recorder_(std::make_unique<Recorder>(buffer_)),
      previous_(internal::set_thread_destination(recorder_.get())) {}

CaptureScope::~CaptureScope() {
  // This body runs before the members are destroyed, so the thread stops using the recorder before
  // it is freed.
  if (!finished_) internal::set_thread_destination(previous_);
}

std::vector<CapturedEvent> CaptureScope::finish() {
  if (!finished_) {
    internal::set_thread_destination(previous_);
    finished_ = true;
  }
  return take_captured(*buffer_);
}

}  // namespace logging
