// Reading a pointer field that leads to a record, in the two forms the record readers use.
//
// The asset form, for records of an asset type: the header goes to the Temp block and the data it points
// to to the Virtual block; an insert word also reserves an alias slot under which later address words find
// the record; records of the nine database kinds pass through the stream's asset database when the
// consumer asks for them. The plain sub-record form, for records only other records point to: the header
// is placed where the current block stands and the record is known by its own address.
//
// A body reader turns the header's bytes into the record:
//
//   auto body = [](ZoneStream& s, RecordCursor& header) -> ZoneResult<Font> { ... };
//   auto font = zone_stream::read_asset<Font>(stream, alias, pointer, 4, 24, true, body);
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "assets/zone/db.h"
#include "assets/zone/stream.h"

namespace assets::zone::zone_stream {

// Restores the stream's keep flag when it leaves scope, on every path.
class KeepScope {
 public:
  explicit KeepScope(ZoneStream& stream) : stream_(stream), saved_(stream.keep) {}
  ~KeepScope() { stream_.keep = saved_; }
  KeepScope(const KeepScope&) = delete;
  KeepScope& operator=(const KeepScope&) = delete;

 private:
  ZoneStream& stream_;
  bool saved_;
};

namespace detail {

template <class T>
bool wants_nested(const ZoneStream& stream) {
  if constexpr (db::DbRecord<T>) {
    return stream.resolver && stream.resolver->filter != nullptr &&
           stream.resolver->filter->wants_nested(db_table_info(db::DbKind<T>::kTable).asset_type);
  } else {
    return false;
  }
}

}  // namespace detail

// The asset form. `alias` is the address of the pointer field that was read, when the caller has one.
template <class T, class Body>
ZoneResult<std::shared_ptr<const T>> read_asset(ZoneStream& stream, std::optional<Addr> alias, ZonePointer pointer,
                                                std::uint32_t alignment, std::uint32_t header_size, bool push_virtual,
                                                Body&& body) {
  KeepScope keep_scope(stream);
  const bool nested = detail::wants_nested<T>(stream);
  if (nested && stream.resolver->filter->keep_data()) stream.keep = true;

  if (pointer.is_null()) return std::shared_ptr<const T>();
  if (pointer.is_addr()) return lookup_shared<T>(stream, pointer.addr());

  push_block(stream, ZoneBlock::Temp);
  auto header = alloc_block_data(stream, alignment, header_size);
  if (!header) return std::unexpected(header.error());
  if (pointer.is_insert()) {
    auto slot = reserve_alias_slot(stream);
    if (!slot) return std::unexpected(slot.error());
    alias = *slot;
  }
  std::optional<SharedTable::Hold> hold;
  if (alias) hold = hold_shared<T>(stream, *alias);
  if (push_virtual) push_block(stream, ZoneBlock::Virtual);
  RecordCursor cursor = zone_stream::cursor(*header);
  auto record = detail::to_shared_or_stand_in<T>(stream, body(stream, cursor));
  if (!record) return std::unexpected(record.error());
  if (push_virtual) {
    if (auto popped = pop_block(stream); !popped) return std::unexpected(popped.error());
  }
  std::shared_ptr<const T> result = std::move(*record);
  if constexpr (db::DbRecord<T>) {
    if (nested && stream.resolver->db != nullptr) {
      auto answer = db::resolve<T>(*stream.resolver->db, stream.resolver->zone, std::move(result));
      if (!answer) return std::unexpected(answer.error());
      result = std::move(*answer);
    }
  }
  if (hold) register_held<T>(stream, *hold, result);
  if (auto popped = pop_block(stream); !popped) return std::unexpected(popped.error());
  return result;
}

// The plain sub-record form: registered under the header's own address.
template <class T, class Body>
ZoneResult<std::shared_ptr<const T>> read_sub_record(ZoneStream& stream, ZonePointer pointer, std::uint32_t alignment,
                                                     std::uint32_t header_size, Body&& body) {
  if (pointer.is_null()) return std::shared_ptr<const T>();
  if (pointer.is_insert()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  if (pointer.is_addr()) return lookup_shared<T>(stream, pointer.addr());

  auto header = alloc_block_data(stream, alignment, header_size);
  if (!header) return std::unexpected(header.error());
  const SharedTable::Hold hold = hold_shared<T>(stream, header->addr);
  RecordCursor cursor = zone_stream::cursor(*header);
  auto record = detail::to_shared_or_stand_in<T>(stream, body(stream, cursor));
  if (!record) return std::unexpected(record.error());
  register_held<T>(stream, hold, *record);
  return record;
}

}  // namespace assets::zone::zone_stream
